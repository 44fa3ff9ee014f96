/*
 * Fills a backend with a fixture family and signs up further people on it, going through the app's
 * own repositories. Calls are awaited in turn because later ones need earlier results: the photo
 * path goes into the row, and the saved row's id goes into the favourite. Seeding runs at the pace
 * of the clock, so its duration grows with the number of recipes.
 */
#include "seed.h"

#include "core/providers.h"
#include "core/supabase_client.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/favorites_repository.h"
#include "data/repositories/photo_repository.h"
#include "data/repositories/recipe_repository.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>
#include <ranges>

namespace zestrel::screenshots {

std::map<QString, Recipe> seedRecipes(supabase::SupabaseClient& client, const QString& familyId,
                                      const fixture::FixtureFamily& family) {
    const RecipeRepository recipes(client);
    const PhotoRepository photos(client);
    const FavoritesRepository favorites(client);
    std::map<QString, Recipe> stored;
    for (const fixture::FixtureRecipe& entry : family.recipes | std::views::reverse) {
        Recipe::Fields fields{
            .familyId = familyId,
            .title = entry.recipe.title(),
            .ingredients = entry.recipe.ingredients(),
            .steps = entry.recipe.steps(),
            .categories = entry.recipe.categories(),
            .servings = entry.recipe.servings(),
            .caloriesKcal = entry.recipe.caloriesKcal(),
            .proteinG = entry.recipe.proteinG(),
            .carbsG = entry.recipe.carbsG(),
            .fatG = entry.recipe.fatG(),
            .prepTimeMinutes = entry.recipe.prepTimeMinutes(),
        };
        // Without a photo `photoPath` keeps its default. The new UUID gives two recipes with the
        // same painted photo separate uploads.
        if (entry.photo)
            fields.photoPath = testing::awaitTask(photos.uploadPhoto(
                fixture::paintedPhoto(*entry.photo), familyId,
                QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("photo.jpg")));
        // The cache orders by whole seconds of creation: one recipe per second keeps the order.
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        // Waits, with the event loop running, until the clock leaves `second`. If the row before
        // was saved at 100.4 and `second` reads 100, the loop ends at 101.0 and the two rows
        // differ in whole seconds. The first recipe has no row before it and skips the wait.
        while (!stored.empty() && QDateTime::currentSecsSinceEpoch() == second)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const Recipe saved = testing::awaitTask(recipes.createRecipe(Recipe(std::move(fields))));
        if (entry.favorite)
            testing::awaitTask(favorites.addFavorite(saved.id()));
        // Titles have to be unique within a family: `emplace` keeps the entry already there, which
        // is the one further down the file.
        stored.emplace(saved.title(), saved);
    }
    return stored;
}

Person signUpPerson(const QString& backendUrl, const QByteArray& anonKey, const QString& name) {
    Person person;
    person.client =
        testing::awaitTask(initSupabase({QUrl(backendUrl), QString::fromLatin1(anonKey)},
                                        std::make_unique<supabase::NetworkHttpClient>(),
                                        std::make_shared<supabase::MemorySessionStorage>()));
    testing::awaitTask(
        AuthRepository(*person.client).signUp(freshEmail(name), QStringLiteral("geheim123"), name));
    // Read from the same client that signed up, so it has to follow the awaited sign-up. Without a
    // signed-in user the id is left empty and nothing is thrown.
    person.userId = signedInUserId(*person.client).value_or(QString());
    return person;
}

// The first eight hex digits of a random UUID set the runs apart: "Anna" gives a local part such
// as "anna-1f3c9a02".
QString freshEmail(const QString& name) {
    return name.toLower() + QLatin1Char('-') +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
           QStringLiteral("@example.org");
}

} // namespace zestrel::screenshots

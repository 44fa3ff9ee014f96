/*
 * Checks the recipe and favourites repositories in two ways: by what comes back from a test
 * backend and by the HTTP requests they send. Each member has a client of their own, and its log
 * keeps the requests in order, so the tests can look them up by position or by method and path.
 * The helpers above the class take such a request apart. Requests made during setup land in the
 * same log, so it is cleared where positions count, and any added call shifts the positions after
 * it.
 */
#include "data/models/format_error.h"
#include "data/repositories/favorites_repository.h"
#include "data/repositories/recipe_repository.h"
#include "recipe_backend_fixture.h"
#include "supabase/errors.h"

#include <QtTest>
#include <QUrlQuery>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

// Decodes percent escapes, so expected values can be written as plain text. A missing parameter
// also gives an empty string, so absence is tested with hasQueryItem instead.
QString queryValue(const supabase::HttpRequest& request, const QString& name) {
    return QUrlQuery(request.url).queryItemValue(name, QUrl::FullyDecoded);
}

// HTTP header names ignore case, so the lookup does too. The first match wins, and an absent
// header gives an empty array.
QByteArray header(const supabase::HttpRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Parsing throws on an empty body, so this is for requests that carry JSON.
Json body(const supabase::HttpRequest& request) {
    return Json::parse(request.body.toStdString());
}

// The ordered JSON type keeps the sequence in which the keys were sent; the default type would
// sort them and make a check of their order meaningless.
QStringList keys(const Json& object) {
    QStringList out;
    for (const auto& [key, value] : object.items())
        out << QString::fromStdString(key);
    return out;
}

// A fixed clock for "updated_at".
QDateTime fixedNow() {
    // Local time with milliseconds, so the test can see both the format and that no conversion to
    // UTC takes place: it must be sent as 2024-05-01T18:30:05.123.
    return QDateTime(QDate(2024, 5, 1), QTime(18, 30, 5, 123), Qt::LocalTime);
}

} // namespace

class TestRecipeRepositories : public QObject {
    Q_OBJECT

    TestBackend backend_;

private slots:
    // One backend serves all tests here. They stay apart because each signs up its own members and
    // families.
    void initTestCase() { QVERIFY2(backend_.start(), qPrintable(backend_.error())); }

    void recipeRequestsAsSent();
    void missingRowsFailWithTheBackendsError();
    void favoritesBelongToTheUser();
    void favoritesNeedASignedInUser();
};

void TestRecipeRepositories::recipeRequestsAsSent() {
    Member cook(backend_, "Köchin");
    const QString family = cook.createFamily("Familie Topf");
    // The clock is passed in so that the update's timestamp can be compared exactly.
    const RecipeRepository recipes(*cook.client, fixedNow);
    QVERIFY(awaitTask(recipes.fetchRecipes(family)).isEmpty());
    // Drops the requests of sign-up, family creation and the first empty fetch, so that the first
    // create below is at index 0.
    cook.log->requests.clear();

    // The draft carries an id of its own to show that it is not sent. Protein, carbohydrates, fat
    // and preparation time stay unset.
    const Recipe draft({.id = "lokale-id",
                        .familyId = family,
                        .title = "Linsensuppe",
                        .ingredients = {Ingredient("Linsen", "250 g"), Ingredient("Salz", "")},
                        .steps = {"Kochen"},
                        .photoPath = QString(family + "/lokale-id/photo.jpg"),
                        .categories = {"Hauptgericht"},
                        .servings = 2,
                        .caloriesKcal = 410});
    const Recipe created = awaitTask(recipes.createRecipe(draft));
    QVERIFY(created.id() != "lokale-id");
    QCOMPARE(created.title(), "Linsensuppe");
    // The draft names no author, yet the returned row carries the signed-in user.
    QCOMPARE(created.createdBy(), std::optional<QString>(cook.userId));
    QVERIFY(created.createdAt().isValid());
    const Recipe second =
        awaitTask(recipes.createRecipe(Recipe({.familyId = family, .title = "Brot"})));

    // Newest first.
    const QList<Recipe> listed = awaitTask(recipes.fetchRecipes(family));
    // The bread was created after the soup, so it comes first and the soup is at index 1.
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].id(), second.id());
    QCOMPARE(listed[1].ingredients()[1].name(), "Salz");
    QCOMPARE(awaitTask(recipes.fetchRecipe(created.id())).title(), "Linsensuppe");

    // The photo and the nutrition were removed in the form.
    const Recipe edited =
        awaitTask(recipes.updateRecipe(created.id(), Recipe({.familyId = family,
                                                             .title = "Linsensuppe",
                                                             .servings = 4,
                                                             .createdBy = created.createdBy()})));
    // An update writes the whole recipe and does not merge: whatever the passed recipe leaves
    // unset is cleared in the row. Callers must therefore pass on everything that should stay, as
    // the author is here.
    QCOMPARE(edited.photoPath(), std::nullopt);
    QCOMPARE(edited.caloriesKcal(), std::nullopt);
    QCOMPARE(edited.createdAt(), created.createdAt());
    awaitTask(recipes.deleteRecipe(second.id()));

    // Positions: 0 and 1 are the two creates, 2 the list, 3 the single recipe, 4 the update and 5
    // the delete.
    const auto& sent = cook.log->requests;
    QCOMPARE(sent.size(), 6);
    // create: the insert body, nothing of id or timestamps, the row asked back as one object
    QCOMPARE(sent[0].method, "POST");
    QCOMPARE(sent[0].url.path(), "/rest/v1/recipes");
    // Both sides are ordered JSON, so the sequence of the keys has to match as well as their
    // values.
    QCOMPARE(body(sent[0]), draft.toInsertJson());
    QCOMPARE(queryValue(sent[0], "select"), "*");
    QVERIFY(header(sent[0], "prefer").contains("return=representation"));
    // With this media type PostgREST answers with a bare object instead of an array, and with an
    // error unless exactly one row matches. The missing-row test relies on that.
    QCOMPARE(header(sent[0], "accept"), "application/vnd.pgrst.object+json");
    // list
    QCOMPARE(sent[2].method, "GET");
    QCOMPARE(queryValue(sent[2], "select"), "*");
    QCOMPARE(queryValue(sent[2], "family_id"), "eq." + family);
    QCOMPARE(queryValue(sent[2], "order"), "created_at.desc.nullslast");
    // one
    QCOMPARE(queryValue(sent[3], "id"), "eq." + created.id());
    QCOMPARE(header(sent[3], "accept"), "application/vnd.pgrst.object+json");
    // update: the insert body with explicit nulls, then "updated_at" in local time, last
    QCOMPARE(sent[4].method, "PATCH");
    QCOMPARE(queryValue(sent[4], "id"), "eq." + created.id());
    const Json update = body(sent[4]);
    // Compares names and order together. The id and the creation time are absent, so an update
    // cannot change them.
    QCOMPARE(keys(update),
             (QStringList{"family_id", "title", "ingredients", "steps", "photo_path", "categories",
                          "servings", "calories_kcal", "protein_g", "carbs_g", "fat_g",
                          "prep_time_minutes", "created_by", "updated_at"}));
    // `at` throws on a missing key, so this proves a null that was really sent. In a PATCH, a key
    // left out would keep the old photo instead of clearing it.
    QVERIFY(update.at("photo_path").is_null());
    QVERIFY(update.at("calories_kcal").is_null());
    QCOMPARE(update.at("updated_at"), "2024-05-01T18:30:05.123");
    // delete: nothing asked back
    QCOMPARE(sent[5].method, "DELETE");
    QCOMPARE(queryValue(sent[5], "id"), "eq." + second.id());
    // Asking for the key itself tells a missing parameter from an empty one, which queryValue
    // cannot do.
    QVERIFY(!QUrlQuery(sent[5].url).hasQueryItem("select"));
}

void TestRecipeRepositories::missingRowsFailWithTheBackendsError() {
    Member cook(backend_, "Suchende");
    const QString family = cook.createFamily("Familie Leer");
    const RecipeRepository recipes(*cook.client);
    // An id that the backend once issued is well formed, so the failure is about the missing row
    // and not about the id's syntax.
    const QString gone = cook.addRecipe(family, "Weg");
    cook.deleteRecipe(gone);

    // The first pass reads the deleted recipe and the second updates it; both have to end in the
    // same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                awaitTask(recipes.fetchRecipe(gone));
            else
                awaitTask(recipes.updateRecipe(gone, Recipe({.familyId = family, .title = "X"})));
            // Reached when the call did not throw. Exceptions of another type are not caught here
            // and fail the test too.
            QFAIL("a missing row was found");
        } catch (const supabase::PostgrestError& error) {
            QCOMPARE(error.code(), "PGRST116");
        }
    }
    QVERIFY(awaitTask(recipes.fetchRecipes(family)).isEmpty()); // nothing was created

    // Another family's recipe is hidden by the row rules: the same error.
    Member other(backend_, "Fremde");
    const QString foreign = other.addRecipe(other.createFamily("Familie Fremd"), "Geheim");
    // The recipe exists, but for this user it looks just like a deleted one, so the answer does
    // not give its existence away.
    QVERIFY_THROWS_EXCEPTION(supabase::PostgrestError, awaitTask(recipes.fetchRecipe(foreign)));
}

void TestRecipeRepositories::favoritesBelongToTheUser() {
    Member cook(backend_, "Genießerin");
    const QString family = cook.createFamily("Familie Stern");
    const QString soup = cook.addRecipe(family, "Suppe");
    const QString cake = cook.addRecipe(family, "Kuchen");
    Member partner(backend_, "Partner");
    // The partner has to be in the family to work with its recipes. Sharing the family must still
    // not mix the two users' favourites.
    partner.join(cook, family);
    const FavoritesRepository mine(*cook.client);
    const FavoritesRepository theirs(*partner.client);

    awaitTask(mine.addFavorite(soup));
    awaitTask(mine.addFavorite(soup)); // already there: no error, still one row
    awaitTask(mine.addFavorite(cake));
    awaitTask(theirs.addFavorite(cake));
    // Both users have the cake as a favourite at this point. Removing it for one has to leave the
    // other's row alone, which the sets below confirm.
    awaitTask(mine.removeFavorite(cake));
    awaitTask(mine.removeFavorite(cake)); // not there any more: no error
    QCOMPARE(awaitTask(mine.fetchFavoriteRecipeIds()), QSet<QString>{soup});
    QCOMPARE(awaitTask(theirs.fetchFavoriteRecipeIds()), QSet<QString>{cake});
    // A set would hide a doubled soup row, so the rows are counted. The query has no user filter,
    // so a count of one also shows that the partner's row is not visible to the cook.
    QCOMPARE(cook.run(cook.client->from("recipe_favorites").select("recipe_id")).size(), 1u);

    const auto& sent = cook.log->requests;
    // Finds the earliest favourite POST, which is the first of the two for the soup.
    const auto add = std::find_if(sent.cbegin(), sent.cend(), [](const auto& r) {
        return r.method == "POST" && r.url.path() == "/rest/v1/recipe_favorites";
    });
    QVERIFY(add != sent.cend());
    QCOMPARE(body(*add),
             (Json{{"user_id", cook.userId.toStdString()}, {"recipe_id", soup.toStdString()}}));
    // This preference turns the insert into an upsert, which is why the second add is no error.
    // Without `on_conflict`, PostgREST takes the primary key to decide what a duplicate is.
    QVERIFY(header(*add, "prefer").contains("resolution=merge-duplicates"));
    QVERIFY(!QUrlQuery(add->url).hasQueryItem("on_conflict"));
    // The repository's fetch comes before the direct count in the log, so the first match is the
    // one with the user filter.
    const auto fetched = std::find_if(sent.cbegin(), sent.cend(), [](const auto& r) {
        return r.method == "GET" && r.url.path() == "/rest/v1/recipe_favorites";
    });
    QVERIFY(fetched != sent.cend());
    const supabase::HttpRequest& fetch = *fetched;
    QCOMPARE(queryValue(fetch, "select"), "recipe_id");
    QCOMPARE(queryValue(fetch, "user_id"), "eq." + cook.userId);
    const auto remove = std::find_if(sent.cbegin(), sent.cend(),
                                     [](const auto& r) { return r.method == "DELETE"; });
    // The delete names both user and recipe. With the recipe alone, the request would leave it to
    // the row rules to spare other users' rows.
    QCOMPARE(queryValue(*remove, "user_id"), "eq." + cook.userId);
    QCOMPARE(queryValue(*remove, "recipe_id"), "eq." + cake);
}

void TestRecipeRepositories::favoritesNeedASignedInUser() {
    const auto log = std::make_shared<RequestLog>();
    const auto client = standaloneClient(backend_, log);
    const FavoritesRepository favorites(*client);
    // Reading without a user is not an error, so callers can show an empty set of favourites
    // before sign-in. Writing is refused, as the loop checks.
    QCOMPARE(awaitTask(favorites.fetchFavoriteRecipeIds()), QSet<QString>{});
    // Pass 0 adds and pass 1 removes.
    for (int operation = 0; operation < 2; ++operation) {
        try {
            awaitTask(operation == 0 ? favorites.addFavorite("r") : favorites.removeFavorite("r"));
            QFAIL("a favourite changed without a user");
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString(error.what()).contains("signed-in user"), error.what());
        }
    }
    // The refusals happen before a request is built, and the empty answer of the fetch was not
    // asked from the backend either.
    QCOMPARE(log->requests.size(), 0);
}

QTEST_GUILESS_MAIN(TestRecipeRepositories)
#include "tst_recipe_repositories.moc"

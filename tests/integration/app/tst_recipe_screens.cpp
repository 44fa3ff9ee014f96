// The recipe screens without their views, on the suite's backend: the form's save (new, edit,
// duplicate warning, offline, a failed load), the detail's gating, delete and copy, the list's
// filters and random pick, and the web import into the form.
#include "core/connectivity.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "data/repositories/family_repository.h"
#include "features/recipes/choice_sheet.h"
#include "features/recipes/recipe_detail_screen.h"
#include "features/recipes/recipe_draft_extra.h"
#include "features/recipes/recipe_form_screen.h"
#include "features/recipes/recipe_import_screen.h"
#include "features/recipes/recipe_list_screen.h"
#include "recipe_backend_fixture.h"
#include "shell/app_routes.h"
#include "support/solid_png.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// Drives the screen objects by hand and judges them by the router's location, the cached list read
// through the provider container, and rows read back from the backend. The usual order is a fresh
// user, that user's family, then a container and router built for them, and after that the screens
// under test. One backend, one cache database and one network status serve the whole run; init()
// resets the switches and signs out between tests. Screen calls return before their work is done,
// so tests wait on a visible result, and wait for busy to drop before a form goes out of scope.
bool settle(const QObject& screen) {
    return QTest::qWaitFor([&] { return !screen.property("busy").toBool(); }, 20000);
}

} // namespace

// The screens hold references into the container and the router, so both must outlive any screen a
// test builds. Tests keep their screens local for that reason and call makeContainer() before
// creating them.
class TestRecipeScreens : public QObject {
    Q_OBJECT

    RestGate gate_;
    AppFixture app_;
    // Holds the database file and the photo cache. It is declared before db_ and container_, and
    // members are destroyed in reverse order, so the directory goes after their pointers.
    QTemporaryDir dir_;
    std::shared_ptr<AppDatabase> db_;
    // What the app is told about its connection. It is separate from gate_, which makes the
    // requests themselves fail: with the gate in Offline mode this still reports online, so a test
    // can choose between a known outage and a request that breaks unexpectedly.
    std::shared_ptr<ManualNetworkStatus> network_;
    std::unique_ptr<state::ProviderContainer> container_;
    std::shared_ptr<Router> router_;
    // The family createThroughForm() searches for its result. freshUserWithFamily() sets it; a
    // test that joins a family another way must set it itself first.
    QString family_;

    // A container as the run's, for the user signed in now (after the family exists).
    void makeContainer() {
        // The router came out of the old container, so it is let go before that container is
        // destroyed.
        router_.reset();
        container_.reset();
        auto options = app_.containerOptions();
        options.overrides.push_back(state::overrideWithValue(appDatabaseProvider, db_));
        // The provider deals in the NetworkStatus interface, hence the explicit conversion. The
        // test keeps the same object as ManualNetworkStatus and can still switch it while the
        // container is using it.
        options.overrides.push_back(state::overrideWithValue(
            networkStatusProvider, std::shared_ptr<NetworkStatus>(network_)));
        container_ = std::make_unique<state::ProviderContainer>(options);
        router_ = container_->read(routerProvider);
        // The tests push their routes on top of "/" and recognise a finished save by the return to
        // it, so the router has to have arrived there first.
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), 20000);
    }
    // Stands in for the route's page: location, params and payload are what the caller says, not
    // what the router shows. A screen can therefore be built without pushing its route, but an
    // edit or detail screen needs its "id" passed in params.
    ScreenContext context(const QString& location, PathParams params = {}, std::any payload = {}) {
        return ScreenContext(*container_, router_.get(), location, std::move(params),
                             std::move(payload));
    }
    // A fresh user with a family of their own, and a container for them.
    QString freshUserWithFamily(const QString& familyName = QStringLiteral("Familie Test")) {
        // The order matters: creating the family needs the signed-in user, and the container is
        // built last so that it starts with both in place. The returned user id is what a saved
        // recipe's createdBy is compared with.
        const QString user = app_.signUpFresh();
        family_ = awaitTask(FamilyRepository(app_.client()).createFamily(familyName));
        makeContainer();
        return user;
    }
    // Reads through a repository of its own, past the container and its cache, so the answer is
    // what the backend has stored.
    Recipe backendRecipe(const QString& id) {
        return awaitTask(RecipeRepository(app_.client()).fetchRecipe(id));
    }
    QList<Recipe> backendRecipes(const QString& family) {
        return awaitTask(RecipeRepository(app_.client()).fetchRecipes(family));
    }
    // Waits until the active family's list (from the cache) satisfies `test`.
    bool listShows(const std::function<bool(const QList<Recipe>&)>& test) {
        // The empty listener keeps the list provider subscribed for the length of the wait, while
        // the state itself is polled.
        auto sub = container_->listen(recipeListProvider, [](const auto&) {});
        return QTest::qWaitFor(
            [&] {
                const auto state = container_->read(recipeListProvider);
                // The isData() check comes first, so value() is not asked for while the list is
                // loading or has failed.
                return state.isData() && test(state.value());
            },
            20000);
    }
    // Saves a recipe with just a title and returns its id, or an empty string if the save did not
    // finish or the title is not found. The router should be at "/" beforehand, because the return
    // to it is the sign of success. The title is matched exactly and the first hit wins, so it
    // should be unique in the family.
    QString createThroughForm(const QString& title) {
        router_->push("/recipe/new");
        RecipeFormScreen form(context("/recipe/new"));
        form.setTitle(title);
        form.save();
        // Location alone is not enough: the form is a local and would be destroyed on return while
        // its save was still winding up.
        if (!QTest::qWaitFor([&] { return router_->location() == "/" && !form.busy(); }, 20000))
            return {};
        for (const Recipe& r : backendRecipes(family_))
            if (r.title() == title)
                return r.id();
        return {};
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The gate is put under the app's network at the start, so that a test can later cut
        // requests just by setting its mode.
        QVERIFY2(app_.start(gatedNetwork(&gate_)), qPrintable(app_.error()));
        db_ = std::make_shared<AppDatabase>(dir_.filePath("quirlo_app.sqlite"));
        network_ = std::make_shared<ManualNetworkStatus>(true);
    }
    // Undoes whatever the last test left switched, even if it failed halfway. An unused confirm
    // answer would otherwise be given to the next test's dialog. The previous container is still
    // alive here; it is replaced when the next test calls makeContainer().
    void init() {
        gate_.release();
        network_->setOnline(true);
        app_.ui().notices.clear();
        app_.ui().confirmations.clear();
        app_.ui().confirmAnswers.clear();
        app_.ui().sheets.clear();
        app_.ui().holdSheets = false;
        app_.signOutIfSignedIn();
    }
    void cleanupTestCase() {
        // Router, then container, then backend: nothing in the container should still be using the
        // backend when it stops.
        router_.reset();
        container_.reset();
        app_.stop();
    }

    // A new recipe: empty rows and steps dropped, numbers read whole or not at all, the photo
    // stored as "photo." + the chosen file's extension in the family's folder, the cache
    // written and the list shown. An edit keeps author and family and is never
    // duplicate-checked.
    void saveNewThenEdit() {
        const QString user = freshUserWithFamily();
        awaitTask(RecipeRepository(app_.client())
                      .createRecipe(Recipe({.familyId = family_, .title = "Omas Apfelkuchen"})));
        // The other recipe has to be in the list before the form saves; without it, the absence of
        // a duplicate warning further down would prove little.
        QVERIFY(listShows([](const auto& l) { return l.size() == 1; }));
        router_->push("/recipe/new");

        QString id;
        {
            RecipeFormScreen form(context("/recipe/new"));
            QCOMPARE(form.ingredientRows().size(), 1);
            QCOMPARE(form.stepRows().size(), 1);
            QCOMPARE(form.servings(), 4);
            QVERIFY(!form.hasUnsavedChanges());
            form.setTitle("  Spaghetti Bolognese ");
            form.ingredientRows()[0]->setName(" Spaghetti ");
            form.ingredientRows()[0]->setAmount("500 g ");
            form.addIngredientRow();
            form.ingredientRows()[1]->setAmount("200 g"); // no name: dropped
            form.addIngredientRow();
            // Of three rows two survive: "Spaghetti" with "500 g" and "Salz" with an empty amount.
            // A missing amount is fine, a missing name drops the row.
            form.ingredientRows()[2]->setName("Salz");
            form.stepRows()[0]->setText("Wasser kochen");
            form.addStep();
            // Three steps now exist and the middle one stays empty, so the stored list must close
            // the gap: "Wasser kochen", "Nudeln kochen".
            form.addStep();
            form.stepRows()[2]->setText("  Nudeln kochen ");
            form.toggleCategory("Hauptgericht");
            form.toggleCategory("Dessert");
            // The second toggle takes "Dessert" out again, leaving "Hauptgericht" alone.
            form.toggleCategory("Dessert");
            form.decreaseServings();
            // "12,5" is not a whole number and is stored as no value, neither 12 nor 125. " 30 "
            // below is trimmed and read as 30.
            form.setKcal("12,5");
            form.setProtein(" 30 ");
            form.setPrepTime("25");
            // The bytes decide, not the name: HTML called "Foto.PNG" is turned down, and the same
            // name with real PNG data is accepted.
            QVERIFY(!form.setChosenPhoto("<html>kein Bild</html>", "Foto.PNG"));
            QVERIFY(form.setChosenPhoto(solidPng({4, 4}, Qt::red), "Foto.PNG"));
            QVERIFY(form.hasUnsavedChanges());
            form.save();
            form.save(); // a second press while the first starts
            QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), 20000);
            QVERIFY(settle(form));
            QCOMPARE(form.errorText(), QString());
        }
        const QList<Recipe> stored = backendRecipes(family_);
        // Two means "Omas Apfelkuchen" plus one new recipe; had the second press gone through
        // there would be three.
        QCOMPARE(stored.size(), 2);
        // The backend's order is not relied on. With two rows, if the first is not the new recipe
        // the second must be.
        const Recipe saved =
            stored.first().title() == "Spaghetti Bolognese" ? stored[0] : stored[1];
        QCOMPARE(saved.title(), QString("Spaghetti Bolognese"));
        QCOMPARE(saved.ingredients().size(), 2);
        QCOMPARE(saved.ingredients()[0].name(), QString("Spaghetti"));
        QCOMPARE(saved.ingredients()[0].amount(), QString("500 g"));
        QCOMPARE(saved.ingredients()[1].amount(), QString());
        QCOMPARE(saved.steps(), QStringList({"Wasser kochen", "Nudeln kochen"}));
        QCOMPARE(saved.categories(), QStringList{"Hauptgericht"});
        QCOMPARE(saved.servings(), qint64(3));
        QVERIFY(!saved.caloriesKcal());
        QCOMPARE(saved.proteinG(), std::optional<qint64>(30));
        QCOMPARE(saved.prepTimeMinutes(), std::optional<qint64>(25));
        QCOMPARE(saved.createdBy(), std::optional<QString>(user));
        QVERIFY(saved.photoPath());
        QVERIFY2(saved.photoPath()->startsWith(family_ + "/"), qPrintable(*saved.photoPath()));
        // The chosen file's base name is replaced but its extension keeps its case: "Foto.PNG"
        // becomes "photo.PNG".
        QVERIFY(saved.photoPath()->endsWith("/photo.PNG"));
        QVERIFY(app_.ui().confirmations.isEmpty()); // not similar to "Omas Apfelkuchen"
        id = saved.id();
        QVERIFY(listShows([&](const auto& l) {
            return std::any_of(l.begin(), l.end(), [&](const Recipe& r) { return r.id() == id; });
        }));

        // Edit: filled from the backend, renamed to the other recipe's title without a warning.
        router_->push("/recipe/" + id + "/edit");
        {
            RecipeFormScreen form(context("/recipe/" + id + "/edit", {{"id", id}}));
            QTRY_VERIFY_WITH_TIMEOUT(!form.loading(), 20000);
            QVERIFY(form.canSave());
            QCOMPARE(form.title(), QString("Spaghetti Bolognese"));
            QCOMPARE(form.ingredientRows().size(), 2);
            QCOMPARE(form.protein(), QString("30"));
            // The value that was not stored comes back as an empty field, not as "0".
            QCOMPARE(form.kcal(), QString());
            QVERIFY(form.hasExistingPhoto());
            QVERIFY(!form.hasUnsavedChanges());
            // This is now exactly the other recipe's title, the strongest case for a warning, so
            // the empty confirmations below show that an edit skips the check.
            form.setTitle("Omas Apfelkuchen");
            form.save();
            QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), 20000);
            QVERIFY(settle(form));
        }
        QVERIFY(app_.ui().confirmations.isEmpty());
        const Recipe edited = backendRecipe(id);
        QCOMPARE(edited.title(), QString("Omas Apfelkuchen"));
        QCOMPARE(edited.photoPath(), saved.photoPath());
        QCOMPARE(edited.createdBy(), std::optional<QString>(user));
        // Still two recipes: the edit updated the row and did not add one.
        QCOMPARE(backendRecipes(family_).size(), 2);
    }

    // The warning's answers; offline refuses before the check; a blank title sends nothing.
    void duplicateOfflineAndBlank() {
        freshUserWithFamily();
        QVERIFY(!createThroughForm("Spaghetti Bolognese").isEmpty());
        QVERIFY(listShows([](const auto& l) { return l.size() == 1; }));

        RecipeFormScreen form(context("/recipe/new"));
        form.setTitle("   ");
        form.save();
        // Compared without waiting: the blank title is refused inside save() itself.
        QCOMPARE(form.errorText(), QString("Bitte einen Titel eingeben"));

        network_->setOnline(false);
        // Differs from the stored title in case and punctuation, which still counts as similar.
        // Being offline must win, so no question may have been asked by the time the offline line
        // appears.
        form.setTitle("spaghetti bolognese!");
        form.save();
        QTRY_COMPARE(form.errorText(),
                     QString("Keine Internetverbindung – Änderung konnte nicht gespeichert "
                             "werden."));
        QVERIFY(app_.ui().confirmations.isEmpty());
        network_->setOnline(true);

        app_.ui().confirmAnswers = {false};
        form.save();
        QTRY_COMPARE(app_.ui().confirmations.size(), 1);
        QCOMPARE(app_.ui().confirmations[0].title, QString("Ähnliches Rezept gefunden"));
        QCOMPARE(app_.ui().confirmations[0].message,
                 QString("Es gibt bereits ein Rezept namens \"Spaghetti Bolognese\". Trotzdem "
                         "speichern?"));
        // Leaves time for a create to reach the backend if the refusal were ignored; the count
        // must stay at one.
        QTest::qWait(200);
        QVERIFY(!form.busy());
        QCOMPARE(backendRecipes(family_).size(), 1);

        app_.ui().confirmAnswers = {true};
        // The form was built without its route, so the router has been at "/" all along. Pushing
        // first makes the return to "/" after the save mean something.
        router_->push("/recipe/new");
        form.save();
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), 20000);
        QCOMPARE(backendRecipes(family_).size(), 2);
    }

    // After a failed load the form refuses to save: an update would wipe the recipe.
    void failedLoadRefusesSave() {
        freshUserWithFamily();
        const QString id = createThroughForm("Linsensuppe");
        QVERIFY(!id.isEmpty());
        // Set before the form is constructed, since the form starts loading at once. The network
        // status still says online, so it is the request that fails.
        gate_.mode = RestGate::Mode::Offline;
        RecipeFormScreen form(context("/recipe/" + id + "/edit", {{"id", id}}));
        QTRY_VERIFY_WITH_TIMEOUT(!form.loading(), 20000);
        // Requests work again before save() is called, so the refusal comes from the form and not
        // from a dead connection.
        gate_.release();
        QVERIFY(form.errorText().startsWith("Rezept konnte nicht geladen werden: "));
        QVERIFY(!form.canSave());
        QVERIFY(form.ingredientRows().isEmpty());
        form.setTitle("Leer");
        // From here the log holds just what save() causes, and zero recipe requests shows that
        // nothing was sent.
        app_.log().clear();
        form.save();
        QTest::qWait(200);
        QVERIFY(form.errorText().startsWith("Rezept konnte nicht geladen werden: "));
        QCOMPARE(app_.log().count("/rest/v1/recipes"), 0);
        QCOMPARE(backendRecipe(id).title(), QString("Linsensuppe"));
    }

    // An edit stays in the recipe's family although another one is active now.
    void editKeepsFamily() {
        freshUserWithFamily("Erste");
        const QString first = family_;
        const QString id = createThroughForm("Kartoffelsalat");
        QVERIFY(!id.isEmpty());
        const QString second = awaitTask(FamilyRepository(app_.client()).createFamily("Zweite"));
        // The second family was created past the container, which has to reload its list of
        // families before it can switch to it.
        container_->invalidate(userFamiliesProvider);
        awaitTask(switchActiveFamily(*container_, second));
        QTRY_COMPARE(container_->read(currentFamilyIdProvider).valueOr(std::nullopt),
                     std::optional<QString>(second));
        RecipeFormScreen form(context("/recipe/" + id + "/edit", {{"id", id}}));
        QTRY_VERIFY_WITH_TIMEOUT(!form.loading(), 20000);
        form.setTitle("Kartoffelsalat mit Gurke");
        form.save();
        // This form's route was never pushed, so the location cannot show that the save is done.
        // The backend is asked for the new title once the form is idle and without an error.
        QTRY_VERIFY_WITH_TIMEOUT(!form.busy() && form.errorText().isEmpty() &&
                                     backendRecipe(id).title() == "Kartoffelsalat mit Gurke",
                                 20000);
        QCOMPARE(backendRecipe(id).familyId(), first);
    }

    // Owner and creator may edit; a plain member sees neither edit, delete nor copy.
    void detailGating() {
        // A second user with a client of their own, so that the app's own user can be a mere
        // member of the family.
        Member owner(app_.backend(), "Eigentümerin");
        const QString family = owner.createFamily("Familie Rechte");
        const QString ownersRecipe = owner.addRecipe(family, "Eintopf");
        const QString member = app_.signUpFresh("Mitglied");
        owner.run(owner.client->from("families").select("invite_code").eq("id", family).single());
        const auto code = owner.run(
            owner.client->from("families").select("invite_code").eq("id", family).single());
        awaitTask(
            app_.client().rpc("join_family_by_code", {{"code", code.at("invite_code")}}).execute());
        // Set by hand because this user joined a family and did not create one;
        // createThroughForm() looks here for "Mein Salat".
        family_ = family;
        makeContainer();
        const QString mine = createThroughForm("Mein Salat");
        QVERIFY(!mine.isEmpty());

        RecipeDetailScreen theirs(context("/recipe/" + ownersRecipe, {{"id", ownersRecipe}}));
        RecipeDetailScreen own(context("/recipe/" + mine, {{"id", mine}}));
        QTRY_VERIFY_WITH_TIMEOUT(theirs.loaded() && own.loaded(), 20000);
        QTest::qWait(300); // the owner flag settles
        QVERIFY(!theirs.isOwner());
        QVERIFY(!theirs.mayEdit());
        // The two rights are separate: the member may edit this recipe as its creator and is still
        // not the family's owner.
        QVERIFY(own.mayEdit());
        QVERIFY(!own.isOwner());
        Q_UNUSED(member);

        // Scaling: 4 servings, 1 kg Mehl in the fixture row.
        QCOMPARE(theirs.effectiveServings(), 4);
        theirs.increaseServings();
        theirs.increaseServings();
        // Two steps up from 4 servings gives 6, so 1 kg × 6 / 4 = 1.5 kg, written with the German
        // decimal comma.
        QCOMPARE(theirs.ingredientLines(), QStringList{"• 1,5 kg Mehl"});
        QCOMPARE(theirs.stepLines(), QStringList{"1. Backen"});
    }

    // Delete: refused by the backend it stays and says why; confirmed, it leaves backend and
    // cache and the list shows.
    void deleteEndToEnd() {
        freshUserWithFamily();
        const QString id = createThroughForm("Zum Löschen");
        QVERIFY(listShows([&](const auto& l) { return l.size() == 1; }));
        router_->push("/recipe/" + id);
        RecipeDetailScreen detail(context("/recipe/" + id, {{"id", id}}));
        QTRY_VERIFY_WITH_TIMEOUT(detail.mayEdit(), 20000);

        // Three attempts follow: declined, confirmed with the request failing, and confirmed with
        // the backend reachable.
        app_.ui().confirmAnswers = {false};
        detail.deleteRecipe();
        QTRY_VERIFY(!detail.actionRunning());
        QCOMPARE(app_.ui().confirmations.last().message,
                 QString("Möchtest du \"Zum Löschen\" wirklich unwiderruflich löschen?"));

        gate_.mode = RestGate::Mode::Offline;
        app_.ui().confirmAnswers = {true};
        detail.deleteRecipe();
        QTRY_VERIFY(!detail.actionRunning());
        gate_.release();
        // Exactly one notice: the declined attempt added none. The screen stays on its route and
        // the cached list keeps the recipe.
        QCOMPARE(app_.ui().notices.size(), 1);
        QVERIFY(app_.ui().notices[0].startsWith("Fehler: "));
        QCOMPARE(router_->location(), "/recipe/" + id);
        QVERIFY(listShows([&](const auto& l) { return l.size() == 1; }));

        app_.ui().confirmAnswers = {true};
        detail.deleteRecipe();
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), 20000);
        QVERIFY(backendRecipes(family_).isEmpty());
        QVERIFY(listShows([&](const auto& l) { return l.isEmpty(); }));
    }

    // Copy into another family, photo uploaded anew under that family's folder.
    void copyToOtherFamily() {
        freshUserWithFamily("Quelle");
        const QString source = family_;
        const QString target = awaitTask(FamilyRepository(app_.client()).createFamily("Ziel"));
        container_->invalidate(userFamiliesProvider);
        // The newer family would become the active one; the recipe belongs to the source.
        awaitTask(switchActiveFamily(*container_, source));
        router_->push("/recipe/new");
        RecipeFormScreen form(context("/recipe/new"));
        form.setTitle("Pizza");
        QVERIFY(form.setChosenPhoto(solidPng({4, 4}, Qt::red), "pizza.png"));
        form.save();
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), 20000);
        const QString id = backendRecipes(source).first().id();

        RecipeDetailScreen detail(context("/recipe/" + id, {{"id", id}}));
        // Copying depends on more than the recipe, so the wait covers the owner flag too, which
        // may arrive later.
        QTRY_VERIFY_WITH_TIMEOUT(detail.loaded() && detail.isOwner(), 20000);
        // Keeps the sheet open until the test chooses, which holds the first copy in progress
        // while the second call is made.
        app_.ui().holdSheets = true;
        detail.copyToOtherFamily();
        detail.copyToOtherFamily(); // ignored while the first runs
        QTRY_COMPARE(app_.ui().sheets.size(), 1);
        auto* sheet = qobject_cast<ChoiceSheet*>(app_.ui().sheets[0].model.data());
        QVERIFY(sheet);
        QCOMPARE(sheet->heading(), QString("In welche Familie kopieren?"));
        // The recipe's own family is not offered as a target.
        QCOMPARE(sheet->labels(), QStringList{"Ziel"});
        sheet->choose(0);
        QTRY_COMPARE_WITH_TIMEOUT(app_.ui().notices, QStringList{"Rezept zu \"Ziel\" hinzugefügt"},
                                  20000);
        const QList<Recipe> copies = backendRecipes(target);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies[0].title(), QString("Pizza"));
        QVERIFY(copies[0].photoPath());
        QVERIFY2(copies[0].photoPath()->startsWith(target + "/"),
                 qPrintable(*copies[0].photoPath()));
        QVERIFY(copies[0].photoPath()->endsWith("/photo.png"));
        QVERIFY(copies[0].id() != id);
        // The stored photo is there to download.
        PhotoRepository photos(app_.client(), dir_.filePath("photos"));
        // The cache folder is this repository's own and new, so a file with content must have been
        // downloaded.
        QVERIFY(QFileInfo(awaitTask(photos.getCachedPhotoFile(*copies[0].photoPath()))).size() > 0);
        QCOMPARE(backendRecipes(source).size(), 1);
    }

    // The list: the cache's recipes, filtered through the providers; the random pick ignores
    // the filters; the favourite star.
    void listScreen() {
        freshUserWithFamily();
        RecipeRepository recipes(app_.client());
        for (const auto& [title, category] : QList<std::pair<QString, QString>>{
                 {"Apfelkuchen", "Dessert"}, {"Gulasch", "Hauptgericht"}, {"Tiramisu", "Dessert"}})
            awaitTask(recipes.createRecipe(
                Recipe({.familyId = family_, .title = title, .categories = {category}})));
        RecipeListScreen list(context("/"));
        QTRY_COMPARE_WITH_TIMEOUT(list.recipes()->count(), 3, 20000);
        QVERIFY(!list.loading());
        QVERIFY(!list.offline());

        // Surrounding blanks and case are ignored, so this finds "Gulasch". The filter runs
        // through the providers and the model follows later, hence the waits on its count.
        list.setSearchText("  GULASCH ");
        QTRY_COMPARE(list.recipes()->count(), 1);
        list.setSearchText("Nichts");
        QTRY_COMPARE(list.emptyText(), QString("Keine Rezepte gefunden."));
        // Cleared before a category is chosen, or both filters would apply together and nothing
        // would be left.
        list.clearSearch();
        list.selectCategory("Dessert");
        QTRY_COMPARE(list.recipes()->count(), 2);
        list.selectCategory("Dessert"); // again: back to all
        QTRY_COMPARE(list.recipes()->count(), 3);
        QCOMPARE(list.selectedCategory(), QString());

        // Random pick out of a category the chips do not show.
        list.selectCategory("Hauptgericht");
        app_.ui().holdSheets = true;
        list.pickRandomRecipe();
        QTRY_COMPARE(app_.ui().sheets.size(), 1);
        auto* sheet = qobject_cast<ChoiceSheet*>(app_.ui().sheets[0].model.data());
        const QStringList labels = sheet->labels(); // the sheet goes once chosen
        QCOMPARE(labels.first(), QString("Alle Kategorien"));
        sheet->choose(int(labels.indexOf("Dessert")));
        QTRY_VERIFY(router_->location().startsWith("/recipe/"));
        // "/recipe/" is 8 characters long, so the rest is the id. Either dessert may be picked;
        // only the category is certain.
        const QString picked = router_->location().mid(8);
        QVERIFY(backendRecipe(picked).categories() == QStringList{"Dessert"});
        // Back to "/", so that the check below can tell that a category without recipes opens
        // nothing.
        router_->go("/");
        list.pickRandomRecipe();
        QTRY_COMPARE(app_.ui().sheets.size(), 2);
        qobject_cast<ChoiceSheet*>(app_.ui().sheets[1].model.data())
            ->choose(int(labels.indexOf("Getränk")));
        QTRY_COMPARE(app_.ui().notices, QStringList{"Keine Rezepte in dieser Kategorie gefunden."});
        QCOMPARE(router_->location(), QString("/"));

        // Favourites: the star follows the stored state, the switch filters by it.
        list.selectCategory(QString());
        QTRY_COMPARE(list.recipes()->count(), 3);
        const QModelIndex first = list.recipes()->index(0);
        // The id is copied now because the index names a row, not a recipe: after the favourites
        // filter, row 0 is looked up afresh and must carry this id.
        const QString firstId = first.data(RecipeListModel::RecipeIdRole).toString();
        list.toggleFavorite(firstId);
        QTRY_VERIFY_WITH_TIMEOUT(first.data(RecipeListModel::FavoriteRole).toBool(), 20000);
        list.toggleShowOnlyFavorites();
        QTRY_COMPARE(list.recipes()->count(), 1);
        QCOMPARE(list.recipes()->index(0).data(RecipeListModel::RecipeIdRole).toString(), firstId);

        network_->setOnline(false);
        QTRY_VERIFY(list.offline());
        network_->setOnline(true);
        QTRY_VERIFY(!list.offline());
    }
};

// Supplies main(): it creates the Qt application and runs the private slots in declared order,
// with init() before each test.
QTEST_MAIN(TestRecipeScreens)
#include "tst_recipe_screens.moc"

// Renders the app's screens in the shell's window, once in the light and once in the dark
// theme, into PNG files: zestrel_screenshots <output folder>. A tour through the app against a
// zestrel-backend of its own: signing in (with an error hint) and registering (with a focus
// ring), founding a family, the recipes of the fixture family (list empty, filled and offline,
// detail, form, import, the duplicate question), cooking (a step with a timer, the timer sheet),
// the week and the shopping list, the settings, the unit converter and the administration, and
// the share card as the share action renders it.

#include "backend_process.h"
#include "core/connectivity.h"
#include "core/platform_services.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/supabase_client.h"
#include "data/local/app_database.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/family_repository.h"
#include "data/repositories/meal_plan_repository.h"
#include "data/repositories/photo_repository.h"
#include "data/repositories/shopping_list_repository.h"
#include "features/admin/admin_screen.h"
#include "features/auth/login_screen.h"
#include "features/converter/unit_converter_screen.h"
#include "features/cook_mode/cook_mode_screen.h"
#include "features/family_onboarding/create_family_screen.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/recipes/recipe_detail_screen.h"
#include "features/recipes/recipe_form_screen.h"
#include "features/recipes/recipe_import_screen.h"
#include "features/recipes/recipe_list_screen.h"
#include "features/settings/settings_screen.h"
#include "features/share_image/share_recipe_image.h"
#include "features/shopping_list/shopping_list_screen.h"
#include "fixture_family.h"
#include "folder_tool.h"
#include "seed.h"
#include "services/recording_keep_awake.h"
#include "services/share.h"
#include "shell/quirlo_app.h"
#include "shell_window.h"
#include "shooter.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "support/await_task.h"

#include <cstdio>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zestrel;
using namespace zestrel::screenshots;

namespace {

// Drives one signed-in app through a fixed sequence of screens and saves a picture at each stop.
// run() starts the backend, a client, the replaced services and the window, and Tour walks through
// them in sections that build on each other: the family section sets familyId_, the recipe section
// fills recipes_, and the later ones look their recipes up there. Data is mostly written through
// repositories on the same client the app uses, after which the screens are opened or told to
// reload. Since the screens fill asynchronously, pictures follow waits on the screen's own state.
// What cannot be reached ends the tour with an exception.
const QString password = QStringLiteral("geheim123");

// What an offscreen tour needs instead of the run's services: its own preferences and cache, a
// network state set by hand, no real keep-awake or share.
struct Services {
    // Holds the preferences, the cache database and the rendered share card, and deletes them when
    // it is destroyed; whatever has these files open must be gone by then.
    QTemporaryDir dir;
    // Kept here as well as in the overrides, so that the tour can switch the app offline and back
    // while it runs.
    std::shared_ptr<ManualNetworkStatus> network = std::make_shared<ManualNetworkStatus>(true);
    std::shared_ptr<services::RecordingShare> share = std::make_shared<services::RecordingShare>();

    // Hands the container shared pointers to the same objects this struct holds, so a change made
    // through network reaches the app.
    std::vector<state::ProviderOverride> overrides() {
        std::vector<state::ProviderOverride> overrides;
        // The auto parameter accepts whatever type overrideWithValue returns; it only has to
        // convert to ProviderOverride.
        const auto add = [&](auto override) { overrides.push_back(std::move(override)); };
        // No address remembered from an earlier run shows on the forms.
        add(state::overrideWithValue(
            preferencesProvider,
            std::make_shared<Preferences>(dir.filePath(QStringLiteral("zestrel.ini")),
                                          QSettings::IniFormat)));
        // A new database file in the temporary folder: the cache starts without recipes, which the
        // picture of the empty list needs.
        add(state::overrideWithValue(
            appDatabaseProvider,
            std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("quirlo_app.sqlite")))));
        // Converted to the interface type for the provider, while the member keeps the concrete
        // type that has setOnline().
        add(state::overrideWithValue(networkStatusProvider,
                                     std::shared_ptr<NetworkStatus>(network)));
        add(state::overrideWithValue(keepAwakeProvider,
                                     std::shared_ptr<services::KeepAwake>(
                                         std::make_shared<services::RecordingKeepAwake>())));
        add(state::overrideWithValue(shareFacilityProvider,
                                     std::shared_ptr<services::ShareFacility>(share)));
        return overrides;
    }
};

// Keeps references to the backend, container, view and services, so these must outlive it; run()
// creates it as a temporary within their scope.
class Tour {
public:
    // The app is not kept here but only passed on to shots_, which also gets its own copy of the
    // output folder.
    Tour(testing::BackendProcess& backend, std::shared_ptr<supabase::SupabaseClient> client,
         state::ProviderContainer& container, QuirloApp& app, QQuickView& view, Services& services,
         QDir out)
        : backend_(backend)
        , client_(std::move(client))
        , container_(container)
        , view_(view)
        , services_(services)
        , out_(out)
        , shots_(container, app, view, out) {}

    // The order matters. The sign-in pictures need a client without a session, the empty list has
    // to be shot before the recipes are stored, and the settings expect the families and members
    // set up before. Signing out comes last because every section after the first works as Anna.
    void run() {
        signInScreens();
        familyScreens();
        recipeScreens();
        cookingScreens();
        planningScreens();
        settingsScreens();
        shareCard();
        testing::awaitTask(AuthRepository(*client_).signOut());
    }

private:
    void signInScreens() {
        shots_.shoot(QStringLiteral("/login"), QStringLiteral("login"));
        auto* login = shots_.screen<LoginScreen>();
        login->setEmail(QStringLiteral("niemand@example.org"));
        login->setPassword(QStringLiteral("falsch!!"));
        login->submit();
        // Waits for the end of the request as well as for the text, so the picture does not catch
        // the form while it is still busy.
        waitUntil([&] { return !login->errorText().isEmpty() && !login->busy(); },
                  "the sign-in error");
        shots_.shoot(QStringLiteral("/login"), QStringLiteral("login-error-hint"));

        shots_.go(QStringLiteral("/signup"));
        shots_.shoot(QStringLiteral("/signup"), QStringLiteral("signup"));
        // Puts the focus on the button, so that the second picture of this page differs from the
        // first by its focus ring.
        shots_.tabTo(QStringLiteral("submitButton"));
        shots_.shoot(QStringLiteral("/signup"), QStringLiteral("focus-ring"));
    }

    // Anna founds the family; Ben and Clara join it, and Anna is a member of Ben's cooking club
    // besides.
    void familyScreens() {
        // Signs up on the app's own client. No navigation follows, so the app has to move from the
        // sign-up page to /family on its own.
        testing::awaitTask(AuthRepository(*client_).signUp(freshEmail(QStringLiteral("anna")),
                                                           password, QStringLiteral("Anna")));
        shots_.shoot(QStringLiteral("/family"), QStringLiteral("family-choice"));

        shots_.push(QStringLiteral("/family/join"));
        shots_.shoot(QStringLiteral("/family/join"), QStringLiteral("join-family"));
        shots_.pop();

        // The founding screen in its success view, with a real invite code.
        shots_.push(QStringLiteral("/family/create"));
        // The page must be showing before screen() is asked for it; the other sections keep to the
        // same order.
        shots_.waitFor(QStringLiteral("/family/create"));
        auto* create = shots_.screen<CreateFamilyScreen>();
        create->setFamilyName(fixture_.name);
        create->submit();
        waitUntil([&] { return create->created() && !create->busy(); }, "the invite code");
        shots_.shoot(QStringLiteral("/family/create"), QStringLiteral("create-family"));
        // Taken before the tour leaves the page, since Ben and Clara need it to join.
        const QString code = create->inviteCode();

        const FamilyRepository families(*client_);
        // Anna belongs to one family at this point, so the first entry is the one just founded.
        // After she joins the cooking club below, front() would no longer be certain to give it.
        familyId_ = testing::awaitTask(families.getMyFamilies()).front().familyId();
        for (const char* name : {"Ben", "Clara"}) {
            // Each member gets a client of their own, which leaves Anna signed in on client_.
            Person member = signUpPerson(backend_.url(), backend_.anonKey(), name);
            testing::awaitTask(FamilyRepository(*member.client).joinFamilyByCode(code));
            people_.push_back(std::move(member));
        }
        // The first person is Ben, as the loop above adds him before Clara.
        const FamilyRepository ben(*people_.front().client);
        const QString club = testing::awaitTask(ben.createFamily(QStringLiteral("Kochclub Linde")));
        testing::awaitTask(
            families.joinFamilyByCode(testing::awaitTask(ben.getFamily(club)).inviteCode()));
        // The memberships changed behind the app's back, so the families it has already read must
        // be fetched again before the list opens.
        container_.invalidate(userFamiliesProvider);
        shots_.go(QStringLiteral("/"));
    }

    void recipeScreens() {
        shots_.waitFor(QStringLiteral("/"));
        auto* list = shots_.screen<RecipeListScreen>();
        // Waits for the message and not for zero rows, since a list that is still loading has no
        // rows either.
        waitUntil([&] { return !list->emptyText().isEmpty(); }, "the empty list");
        shots_.shoot(QStringLiteral("/"), QStringLiteral("recipes-empty"));

        // Stored only after the picture of the empty list. The returned map, keyed by title, is
        // what recipe() searches from here on.
        recipes_ = seedRecipes(*client_, familyId_, fixture_);
        // The seeding bypassed the screen, which therefore has to be told to load again.
        list->refresh();
        waitUntil([&] { return list->recipes()->rowCount() == int(fixture_.recipes.size()); },
                  "the recipes in the list");
        // The row count says nothing about the pictures in the cards, so a fixed pause has to do.
        settle(1500); // the photos come from the backend
        shots_.shoot(QStringLiteral("/"), QStringLiteral("recipes"));

        services_.network->setOnline(false);
        waitUntil([&] { return list->offline(); }, "the offline banner");
        shots_.shoot(QStringLiteral("/"), QStringLiteral("recipes-offline"));
        services_.network->setOnline(true);
        // The sections that follow need the connection, so the tour goes on only when the screen
        // has noticed it.
        waitUntil([&] { return !list->offline(); }, "the way back online");

        const QString soup = recipe(QStringLiteral("Kürbissuppe mit Ingwer")).id();
        const QString detail = QStringLiteral("/recipe/") + soup;
        shots_.push(detail);
        shots_.waitFor(detail);
        auto* reader = shots_.screen<RecipeDetailScreen>();
        // Ends only if the soup is marked as a favourite, so the fixture family has to keep it as
        // one.
        waitUntil([&] { return reader->loaded() && reader->favorite(); }, "the recipe");
        settle(1500);
        shots_.shoot(detail, QStringLiteral("recipe-detail"));
        shots_.scrollToEnd(shots_.item(QStringLiteral("ingredientLines")));
        shots_.shoot(detail, QStringLiteral("recipe-detail-steps"));

        reader->edit();
        const QString edit = detail + QStringLiteral("/edit");
        shots_.waitFor(edit);
        auto* form = shots_.screen<RecipeFormScreen>();
        // The form first loads the stored recipe; step rows show that its content has arrived.
        waitUntil([&] { return !form->loading() && !form->stepRows().isEmpty(); }, "the form");
        shots_.shoot(edit, QStringLiteral("recipe-form"));
        shots_.scrollToEnd(shots_.item(QStringLiteral("ingredientInputList")));
        shots_.shoot(edit, QStringLiteral("recipe-form-steps"));

        // Back to the list first, so that the import page is pushed on top of it and not on top of
        // the form.
        shots_.go(QStringLiteral("/"));
        shots_.push(QStringLiteral("/recipe/import"));
        shots_.waitFor(QStringLiteral("/recipe/import"));
        // The address is only filled in and the import is not started, so nothing is fetched from
        // it.
        shots_.screen<RecipeImportScreen>()->setAddress(
            QStringLiteral("https://www.example.org/rezepte/flammkuchen-elsaesser-art"));
        shots_.shoot(QStringLiteral("/recipe/import"), QStringLiteral("recipe-import"));

        // A new recipe whose title is close to one the family has.
        shots_.go(QStringLiteral("/"));
        shots_.push(QStringLiteral("/recipe/new"));
        shots_.waitFor(QStringLiteral("/recipe/new"));
        auto* draft = shots_.screen<RecipeFormScreen>();
        // Differs from the stored "Kürbissuppe mit Ingwer" by one added word, so three of its four
        // words match. That makes save() ask first, which is the dialog to be shot.
        draft->setTitle(QStringLiteral("Kürbissuppe mit viel Ingwer"));
        draft->save();
        waitUntil([&] { return shots_.layerOpen("confirmDialog"); }, "the duplicate question");
        // Gives the dialog time to come to rest before the picture.
        settle(400);
        shots_.shoot(QStringLiteral("/recipe/new"), QStringLiteral("duplicate-title"));
        shots_.key(Qt::Key_Escape);
        // save() is still under way while the question is open, so the wait covers its end too
        // before the page is left.
        waitUntil([&] { return !shots_.layerOpen("confirmDialog") && !draft->busy(); },
                  "the answered question");
        shots_.go(QStringLiteral("/"));
    }

    void cookingScreens() {
        const QString detail =
            QStringLiteral("/recipe/") + recipe(QStringLiteral("Kürbissuppe mit Ingwer")).id();
        shots_.push(detail);
        shots_.waitFor(detail);
        auto* reader = shots_.screen<RecipeDetailScreen>();
        waitUntil([&] { return reader->loaded(); }, "the recipe");
        // Opens the cook page by itself, so the tour only waits for the new location.
        reader->startCookMode();
        const QString cook = detail + QStringLiteral("/cook");
        shots_.waitFor(cook);
        auto* cooking = shots_.screen<CookModeScreen>();
        cooking->next(); // the step that simmers for 20 minutes
        settle(500);
        shots_.shoot(cook, QStringLiteral("cook-mode"));

        // Steps count from zero: the one next() above moved to, from 0 to 1, is the second, and
        // the timer is opened for that same step.
        cooking->openStepTimer(1);
        waitUntil([&] { return shots_.layerOpen("sheet"); }, "the timer sheet");
        settle(400);
        shots_.shoot(cook, QStringLiteral("timer-sheet"));
        shots_.key(Qt::Key_Escape);
        // The sheet lies over the page and has to be closed before the tour moves on.
        waitUntil([&] { return !shots_.layerOpen("sheet"); }, "the closed sheet");
        shots_.go(QStringLiteral("/"));
    }

    // The week and the shopping list, with a few things on them.
    void planningScreens() {
        const QString soup = recipe(QStringLiteral("Kürbissuppe mit Ingwer")).id();
        const QString pasta = recipe(QStringLiteral("Spaghetti mit Tomatensoße")).id();
        const QString cake = recipe(QStringLiteral("Omas Apfelkuchen")).id();
        // Counted from the Monday of the current week, the one the page opens on. The offsets 0,
        // 2, 4 and 5 put meals on Monday, Wednesday, Friday and Saturday, with the soup planned
        // twice.
        const QDateTime monday = startOfWeek(QDateTime::currentDateTime());
        const MealPlanRepository plan(*client_);
        testing::awaitTask(plan.addEntry(monday, familyId_, soup));
        testing::awaitTask(plan.addEntry(addCalendarDays(monday, 2), familyId_, pasta));
        testing::awaitTask(plan.addEntry(addCalendarDays(monday, 4), familyId_, soup));
        testing::awaitTask(plan.addEntry(addCalendarDays(monday, 5), familyId_, cake));
        const ShoppingListRepository list(*client_);
        // Two ingredients that come from the soup and two items added by hand make the four labels
        // the wait below counts.
        testing::awaitTask(list.addIngredients(
            familyId_, {Ingredient("Hokkaido-Kürbis", "1 kg"), Ingredient("Kokosmilch", "200 ml")},
            soup));
        testing::awaitTask(list.addItem(familyId_, QStringLiteral("Milch")));
        testing::awaitTask(list.addItem(familyId_, QStringLiteral("Brot")));

        shots_.push(QStringLiteral("/meal-plan"));
        // page() can be null while the pages change, hence the check before counting.
        waitUntil([&] { return shots_.page() && countItems(shots_.page(), "plannedMeal") >= 4; },
                  "the planned meals");
        shots_.shoot(QStringLiteral("/meal-plan"), QStringLiteral("meal-plan"));

        shots_.pop();
        shots_.waitFor(QStringLiteral("/"));
        shots_.push(QStringLiteral("/shopping-list"));
        waitUntil([&] { return shots_.page() && countItems(shots_.page(), "itemLabel") >= 4; },
                  "the shopping list");
        auto* shopping = shots_.screen<ShoppingListScreen>();
        const QModelIndex first = shopping->items()->index(0);
        shopping->setChecked(first.data(ShoppingListModel::ItemIdRole).toString(), true);
        // Reads the first row again after the tick has gone through, so the item has to keep its
        // place in the model.
        waitUntil([&] { return first.data(ShoppingListModel::CheckedRole).toBool(); },
                  "the ticked item");
        shots_.shoot(QStringLiteral("/shopping-list"), QStringLiteral("shopping-list"));
        shots_.go(QStringLiteral("/"));
    }

    void settingsScreens() {
        shots_.push(QStringLiteral("/settings"));
        shots_.waitFor(QStringLiteral("/settings"));
        auto* settings = shots_.screen<SettingsScreen>();
        waitUntil(
            [&] {
                // The two families are the one Anna founded and the cooking club. The invite code
                // and the entry to the administration may arrive later than the list of families,
                // so all three are awaited.
                return settings->families().size() == 2 && !settings->inviteCode().isEmpty() &&
                       settings->showAdmin();
            },
            "the families and the invite code");
        shots_.shoot(QStringLiteral("/settings"), QStringLiteral("settings"));

        settings->openConverter();
        shots_.waitFor(QStringLiteral("/unit-converter"));
        shots_.screen<UnitConverterScreen>()->setQuantityText(QStringLiteral("250"));
        shots_.shoot(QStringLiteral("/unit-converter"), QStringLiteral("unit-converter"));
        shots_.pop();

        shots_.waitFor(QStringLiteral("/settings"));
        // The screen is asked for again after the return from the converter instead of relying on
        // the earlier pointer.
        shots_.screen<SettingsScreen>()->openAdmin();
        shots_.waitFor(QStringLiteral("/admin"));
        auto* admin = shots_.screen<AdminScreen>();
        // Anna, Ben and Clara make three. The cooking club has only Ben and Anna, so the number
        // also shows that the founded family is the one on screen.
        waitUntil([&] { return !admin->loading() && admin->memberCount() == 3; }, "the members");
        shots_.shoot(QStringLiteral("/admin"), QStringLiteral("admin"));
        shots_.go(QStringLiteral("/"));
    }

    // The card the share action renders off-screen, with its photo and the steps.
    void shareCard() {
        const Recipe soup = recipe(QStringLiteral("Kürbissuppe mit Ingwer"));
        // Takes the photo path without a check, so the soup must have a photo in the fixture
        // family.
        const QString photoFile =
            testing::awaitTask(PhotoRepository(*client_).getCachedPhotoFile(*soup.photoPath()));
        QFile photo(photoFile);
        if (!photo.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the cached photo");
        // The recording share stands in for the system's, and the picture is written to the
        // temporary folder. The callback returns the same number in each run, so nothing derived
        // from it varies between runs.
        const auto path = testing::awaitTask(shareRecipeAsImage(
            view_.rootObject(), soup, true, photo.readAll(),
            {services_.share.get(), services_.dir.path(), [] { return qint64(1718000000000); }}));
        const QString target = out_.filePath(QStringLiteral("share-card.png"));
        // QFile::copy does not overwrite, so a card from an earlier run has to go first; if there
        // is none, remove() merely returns false.
        QFile::remove(target);
        // An empty path means that no card was rendered. Copying is needed because the temporary
        // folder disappears with services_.
        if (!path || !QFile::copy(*path, target))
            throw std::runtime_error("cannot write " + target.toStdString());
        std::printf("%s\n", qPrintable(target));
    }

    // Usable only after recipeScreens() has filled the map. The reference stays valid because the
    // map is not changed after that.
    const Recipe& recipe(const QString& title) const {
        const auto found = recipes_.find(title);
        if (found == recipes_.end())
            throw std::runtime_error("no fixture recipe " + title.toStdString());
        return found->second;
    }

    testing::BackendProcess& backend_;
    std::shared_ptr<supabase::SupabaseClient> client_;
    state::ProviderContainer& container_;
    QQuickView& view_;
    Services& services_;
    QDir out_;
    // Declared after out_ and therefore set up after it, in the order of the constructor's list.
    Shooter shots_;
    const fixture::FixtureFamily fixture_ = fixture::loadFixtureFamily();
    QString familyId_;
    // Keeps the clients of Ben and Clara alive until the tour is over.
    std::vector<Person> people_;
    std::map<QString, Recipe> recipes_;
};

void run(const QDir& out) {
    // Qt's standard locations then point to test folders instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    testing::BackendProcess backend;
    if (!backend.start())
        throw std::runtime_error("backend: " + backend.error().toStdString());
    // The session is kept in memory only, so no earlier run can leave the app signed in; the tour
    // has to begin at the login page.
    const std::shared_ptr<supabase::SupabaseClient> client = testing::awaitTask(
        initSupabase({QUrl(backend.url()), QString::fromLatin1(backend.anonKey())},
                     std::make_unique<supabase::NetworkHttpClient>(),
                     std::make_shared<supabase::MemorySessionStorage>()));

    {
        // Their files outlive the window.
        Services services;
        // The window works with the same client as the tour, so signing up there signs the app in.
        // It is declared after services and so closes before their files are deleted.
        testing::ShellWindow shell(client, {services.overrides(), {960, 720}});
        if (!shell.loaded())
            throw std::runtime_error("Main.qml did not load");
        // Key presses and the focus ring depend on an active window, and being loaded does not
        // make it one.
        waitUntil([&] { return shell.view()->isActive(); }, "the window");

        // The temporary Tour ends with this statement, before the window and the services it
        // refers to.
        Tour(backend, client, shell.container(), shell.app(), *shell.view(), services, out).run();
    }
    // Stopped after the block, when the window that sends it requests is gone.
    backend.stop();
}

} // namespace

int main(int argc, char** argv) {
    // run receives the output folder as a QDir and reports failure by throwing, so it has no
    // result to return.
    return testing::runFolderTool(argc, argv, "screenshots", run);
}

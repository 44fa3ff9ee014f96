// Renders the sign-in, registration, family, meal plan and shopping list screens in the shell's
// window, once in the light and once in the dark theme, into PNG files: zestrel_screenshots <output
// folder>. Besides the plain screens: an error hint (a sign-in with a wrong password) and the
// focus ring of a button reached by Tab. Starts its own zestrel-backend for the screens that need
// a signed-in user.

#include "backend_process.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "core/supabase_client.h"
#include "core/theme_mode_provider.h"
#include "data/repositories/meal_plan_repository.h"
#include "data/repositories/shopping_list_repository.h"
#include "features/auth/login_screen.h"
#include "features/family_onboarding/create_family_screen.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/shopping_list/shopping_list_screen.h"
#include "shell/quirlo_app.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "support/await_task.h"

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <stdexcept>

// Defined by the code Qt generates for the QML module. It is called explicitly in run before the
// first QML is loaded.
void qml_register_types_Zestrel();

using namespace zestrel;

namespace {

// Polls a condition while keeping the event loop turning. The condition is tested before the
// deadline, so one that already holds returns at once, and one that comes true during the last
// round still counts. A timeout throws, with `what` naming the step in the message.
void waitUntil(const std::function<bool()>& done, const char* what, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        // No event loop is running in this program, so network replies, bindings and animations
        // advance only through calls like this one.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Items of that name below root, through the item tree (delegates are no QObject children).
int countItems(QQuickItem* root, const QString& name) {
    // The root is not counted. Hidden items are, and a match is searched for further matches below
    // it.
    int n = 0;
    for (QQuickItem* child : root->childItems())
        n += (child->objectName() == name ? 1 : 0) + countItems(child, name);
    return n;
}

// Lets the full time pass with events being handled, for changes such as animations that offer no
// condition to wait for.
void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Takes the pictures and gives access to the page on top. It keeps references to the container,
// the app and the view, so all three must outlive it.
class Shooter {
public:
    Shooter(state::ProviderContainer& container, QuirloApp& app, QQuickView& view, QDir out)
        : container_(container)
        , app_(app)
        , view_(view)
        , out_(std::move(out)) {}

    // Waits for `location` to be on top with its page in place, then saves both variants.
    void shoot(const QString& location, const QString& name) {
        // The location can change before the page has finished moving in, so both are required.
        // Data the page loads is not covered: callers that need it wait for it first.
        waitUntil([&] { return app_.router()->location() == location && pageReady(); },
                  qPrintable(location));
        // Light comes first and dark last, so the app is left in the dark theme after each call.
        // The next call sets light again before its first picture.
        for (const auto& [mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            testing::awaitTask(container_.notifier(themeModeProvider).setThemeMode(mode));
            settle(600); // the colour change glides
            // The name "login" gives login-light.png and login-dark.png. The ending also tells Qt
            // which image format to write.
            const QString file = out_.filePath(name + QLatin1Char('-') + suffix + ".png");
            if (!view_.grabWindow().save(file))
                throw std::runtime_error("cannot write " + file.toStdString());
            std::printf("%s\n", qPrintable(file));
        }
    }

    // Null while the stack is busy with a page change, which makes it usable as a condition as
    // well as for access.
    QQuickItem* page() const {
        auto* stack = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        if (!stack || stack->property("busy").toBool())
            return nullptr;
        return stack->property("currentItem").value<QQuickItem*>();
    }

    // Presses Tab until the item `name` has the focus, as a keyboard user reaches it.
    void tabTo(const QString& name) {
        // The focus is checked before each press, so an item that already has it needs no Tab, and
        // a target up to fifteen presses away is found. The limit ends the search when the focus
        // circles without meeting the name.
        for (int i = 0; i < 16; ++i) {
            if (QQuickItem* focused = view_.activeFocusItem();
                focused && focused->objectName() == name)
                return;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QGuiApplication::sendEvent(&view_, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
            QGuiApplication::sendEvent(&view_, &release);
            // Gives the focus change time to take effect before it is looked at again.
            settle(50);
        }
        throw std::runtime_error("Tab never reached " + name.toStdString());
    }

private:
    bool pageReady() const { return page() != nullptr; }

    state::ProviderContainer& container_;
    QuirloApp& app_;
    QQuickView& view_;
    QDir out_;
};

// Walks through the screens in the order a new user meets them, because each stage builds on the
// state left by the one before: signed out, signed in without a family, then with a family and its
// data. Any step that fails throws, which ends the run and leaves the pictures already written in
// place.
void run(const QString& outDir) {
    QStandardPaths::setTestModeEnabled(true);
    testing::BackendProcess backend;
    if (!backend.start())
        throw std::runtime_error("backend: " + backend.error().toStdString());
    // The session is kept in memory only, so each run starts signed out and the sign-in screen can
    // be the first picture.
    const std::shared_ptr<supabase::SupabaseClient> client = testing::awaitTask(
        initSupabase({QUrl(backend.url()), QString::fromLatin1(backend.anonKey())},
                     std::make_unique<supabase::NetworkHttpClient>(),
                     std::make_shared<supabase::MemorySessionStorage>()));

    qml_register_types_Zestrel();
    {
        // Preferences of its own: no address remembered from an earlier run shows on the forms.
        QTemporaryDir preferencesDir;
        // The usual services are taken as they are and only the preferences are replaced. This has
        // to happen before the container is built, as the options are moved into it.
        state::ProviderContainer::Options options = runServices(client);
        options.overrides.push_back(state::overrideWithValue(
            preferencesProvider,
            std::make_shared<Preferences>(preferencesDir.filePath(QStringLiteral("zestrel.ini")),
                                          QSettings::IniFormat)));
        state::ProviderContainer container(std::move(options));
        QuirloApp app(container);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(960, 720);
        view.setSource(QuirloApp::mainQmlUrl());
        if (view.status() != QQuickView::Ready)
            throw std::runtime_error("Main.qml did not load");
        view.show();
        view.requestActivate();
        // An inactive window has no item with active focus, and the search with Tab relies on
        // that.
        waitUntil([&] { return view.isActive(); }, "the window");

        QDir out(outDir);
        // Creates the output folder together with any missing parents. A folder that already
        // exists is fine.
        out.mkpath(QStringLiteral("."));
        Shooter shooter(container, app, view, out);

        shooter.shoot(QStringLiteral("/login"), QStringLiteral("login"));
        // The page is not null here, because shoot has just waited for it and nothing has
        // navigated since.
        auto* login = shooter.page()->findChild<LoginScreen*>();
        if (!login)
            throw std::runtime_error("no sign-in screen on the page");
        login->setEmail(QStringLiteral("niemand@example.org"));
        login->setPassword(QStringLiteral("falsch!!"));
        login->submit();
        // Both parts matter: the error text must have arrived and the attempt must be over, so
        // that the picture shows the form at rest.
        waitUntil([&] { return !login->errorText().isEmpty() && !login->busy(); },
                  "the sign-in error");
        shooter.shoot(QStringLiteral("/login"), QStringLiteral("login-error-hint"));

        app.router()->go(QStringLiteral("/signup"));
        shooter.shoot(QStringLiteral("/signup"), QStringLiteral("signup"));
        // The button keeps the focus during the following call, so the ring is in both the light
        // and the dark picture.
        shooter.tabTo(QStringLiteral("submitButton"));
        shooter.shoot(QStringLiteral("/signup"), QStringLiteral("focus-ring"));

        // The first eight characters of a random UUID are hexadecimal digits, giving a name such
        // as bild-3f2a91c0 that is new for each sign-up.
        const QString email = QStringLiteral("bild-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
                              QStringLiteral("@example.org");
        // Registers through the client and not through the form. Nothing here navigates: the app
        // moves to the family choice because of the new session, and the next call waits for that.
        testing::awaitTask(
            AuthRepository(*client).signUp(email, QStringLiteral("geheim123"), "Bild"));
        shooter.shoot(QStringLiteral("/family"), QStringLiteral("family-choice"));

        app.router()->push(QStringLiteral("/family/join"));
        shooter.shoot(QStringLiteral("/family/join"), QStringLiteral("join-family"));
        // Returns to the family choice, so that the founding screen is not stacked on top of the
        // joining one.
        app.router()->pop();

        // The founding screen in its success view, with a real invite code.
        app.router()->push(QStringLiteral("/family/create"));
        // shoot would wait for the same thing, but the form has to be filled in and sent before
        // the picture is taken.
        waitUntil([&] { return app.router()->location() == "/family/create" && shooter.page(); },
                  "the founding page");
        auto* screen = shooter.page()->findChild<CreateFamilyScreen*>();
        if (!screen)
            throw std::runtime_error("no founding screen on the page");
        screen->setFamilyName(QStringLiteral("Familie Sonnenschein"));
        screen->submit();
        waitUntil([&] { return screen->created() && !screen->busy(); }, "the invite code");
        shooter.shoot(QStringLiteral("/family/create"), QStringLiteral("create-family"));

        // The week and the shopping list of that family, with a few things on them.
        app.router()->go(QStringLiteral("/"));
        // No filter is needed: single() asks for exactly one row, and this user has just founded
        // the one family it belongs to.
        const auto family =
            testing::awaitTask(client->from("families").select("id").single().execute());
        const QString familyId = QString::fromStdString(family.at("id").get<std::string>());
        // Inserts a recipe for the family and returns its new id, which the plan entries and the
        // shopping list refer to.
        const auto addRecipe = [&](const char* title, nlohmann::ordered_json ingredients) {
            const auto row = testing::awaitTask(client->from("recipes")
                                                    .insert({{"family_id", familyId.toStdString()},
                                                             {"title", title},
                                                             {"ingredients", ingredients}})
                                                    .select("id")
                                                    .single()
                                                    .execute());
            return QString::fromStdString(row.at("id").get<std::string>());
        };
        const QString soup =
            addRecipe("Kürbissuppe", {{{"name", "Hokkaido-Kürbis"}, {"amount", "1"}},
                                      {{"name", "Gemüsebrühe"}, {"amount", "500 ml"}}});
        const QString pasta =
            addRecipe("Spaghetti mit Tomatensoße", {{{"name", "Spaghetti"}, {"amount", "400 g"}}});
        // The entries fall on Monday, Wednesday and Friday of the current week, at offsets 0, 2
        // and 4. The soup is planned twice, so two recipes make three planned meals.
        const QDateTime monday = startOfWeek(QDateTime::currentDateTime());
        const MealPlanRepository plan(*client);
        testing::awaitTask(plan.addEntry(monday, familyId, soup));
        testing::awaitTask(plan.addEntry(addCalendarDays(monday, 2), familyId, pasta));
        testing::awaitTask(plan.addEntry(addCalendarDays(monday, 4), familyId, soup));
        const ShoppingListRepository list(*client);
        // Two ingredients here and two single items below make four entries, the number awaited
        // before the list is photographed.
        testing::awaitTask(list.addIngredients(
            familyId, {Ingredient("Hokkaido-Kürbis", "1"), Ingredient("Gemüsebrühe", "500 ml")},
            soup));
        testing::awaitTask(list.addItem(familyId, QStringLiteral("Milch")));
        testing::awaitTask(list.addItem(familyId, QStringLiteral("Brot")));
        app.router()->push(QStringLiteral("/meal-plan"));
        // The page can be in place before its data has arrived, and a picture taken then would
        // show an empty week. The page is tested first because it is null during the change.
        waitUntil([&] { return shooter.page() && countItems(shooter.page(), "plannedMeal") >= 3; },
                  "the planned meals");
        shooter.shoot(QStringLiteral("/meal-plan"), QStringLiteral("meal-plan"));
        app.router()->go(QStringLiteral("/shopping-list"));
        waitUntil([&] { return shooter.page() && countItems(shooter.page(), "itemLabel") >= 4; },
                  "the shopping list");
        auto* shopping = shooter.page()->findChild<ShoppingListScreen*>();
        if (!shopping)
            throw std::runtime_error("no shopping list screen on the page");
        // Ticks the first entry so that the picture shows both states. The id is read from the
        // model, since the order of the entries is not fixed here.
        shopping->setChecked(
            shopping->items()->index(0).data(ShoppingListModel::ItemIdRole).toString(), true);
        // The index is made anew for each check, because a model index should not be kept while
        // the model may change.
        waitUntil(
            [&] {
                return shopping->items()->index(0).data(ShoppingListModel::CheckedRole).toBool();
            },
            "the ticked item");
        shooter.shoot(QStringLiteral("/shopping-list"), QStringLiteral("shopping-list"));

        // Signs out while the client, the app and the backend are all still there to handle it.
        testing::awaitTask(AuthRepository(*client).signOut());
    }
    // The block above has ended, so the view, the app and the container are already gone, in that
    // order, when the backend stops.
    backend.stop();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program's own name counts as the first argument, so 2 means exactly one output folder.
    // Wrong usage exits with 2, a failed run with 1.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        run(arguments.at(1));
    } catch (const std::exception& error) {
        // By the time this runs, the objects inside run have been destroyed on the way out, and
        // only the message remains to be printed.
        std::fprintf(stderr, "screenshots failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

/*
 * Links the container's router, theme mode and UI service to QML through one object. Router
 * changes become page signals, each carrying a freshly made screen with the view that shows it;
 * this starts only once showPages() has run. A new theme mode and a change of the system's
 * appearance both end in themeChanged, which sets the colour transition moving. runServices()
 * builds the container options whose UI service the constructor later casts back to its concrete
 * type.
 */
#include "shell/quirlo_app.h"

#include "core/platform_services.h"
#include "core/recipe_providers.h"
#include "core/supabase_client.h"
#include "core/ui_service.h"
#include "services/quick_file_chooser.h"
#include "shell/app_routes.h"
#include "shell/home_placeholder_screen.h"

#include <QJSEngine>

namespace zestrel {

namespace {

const QString moduleRoot = QStringLiteral("qrc:/qt/qml/Zestrel/");

} // namespace

// ui_ is cast from uiService_, so it depends on that member being initialised first, and it is
// null when the container holds another kind of UiService. The shared pointers keep the service
// and the router alive as long as this object.
QuirloApp::QuirloApp(state::ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , container_(container)
    , uiService_(container.read(uiServiceProvider))
    , ui_(dynamic_cast<QmlUiService*>(uiService_.get()))
    , router_(container.read(routerProvider))
    , system_(new SystemAppearance(this))
    , light_(buildLightAppTheme())
    , dark_(buildDarkAppTheme()) {
    QuirloAppForeign::instance = this;
    connect(router_.get(), &Router::stackChanged, this, &QuirloApp::followRouter);
    connect(system_, &SystemAppearance::changed, this, [this] {
        // With a fixed light or dark mode, theme() does not depend on the system, so its change is
        // ignored.
        if (mode_ == ThemeMode::System)
            emit themeChanged();
    });
    // The mode has to be read before the transition is made: theme() depends on it, and the
    // transition starts from the colours it is given. Otherwise a light-mode run would begin in
    // the default dark ones.
    mode_ = container_.read(themeModeProvider);
    transition_ = new ThemeTransition(theme(), this);
    connect(transition_, &ThemeTransition::changed, this, &QuirloApp::colorsChanged);
    connect(this, &QuirloApp::themeChanged, this,
            [this] { transition_->moveTo(theme(), themeAnimationDuration()); });
    themeMode_ =
        container_.listen(themeModeProvider, [this](ThemeMode mode) { applyThemeMode(mode); });
}

QuirloApp::~QuirloApp() {
    // Clears the registration only if it is still this object's, so one made later by another
    // instance survives.
    if (QuirloAppForeign::instance == this)
        QuirloAppForeign::instance = nullptr;
}

QUrl QuirloApp::mainQmlUrl() {
    return moduleUrl(QStringLiteral("shell/Main.qml"));
}

QUrl QuirloApp::moduleUrl(const QString& file) {
    return QUrl(moduleRoot + file);
}

QUrl QuirloApp::viewOf(const ScreenType* type) {
    return moduleUrl(type ? type->view : QString::fromLatin1(PlaceholderScreen::view));
}

// The screen type is looked up once and decides both the screen and the view, so the two match.
// Only one branch of the conditional runs, so the context is moved once. Whoever receives the
// result has to take the parentless screen.
QuirloApp::PageView QuirloApp::pageFor(const Page& page) {
    ScreenContext context(container_, router_.get(), page.location, page.params, page.payload);
    const ScreenType* type = screenOf(page);
    Screen* screen =
        type ? type->create(std::move(context))
             : new PlaceholderScreen(std::move(context), QStringLiteral("Seite nicht gefunden"),
                                     page.error);
    return {viewOf(type), screen};
}

QUrl QuirloApp::bottomView() const {
    if (router_->stack().isEmpty())
        return {};
    return viewOf(screenOf(router_->stack().front()));
}

bool QuirloApp::isDark() const {
    switch (mode_) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        return system_->isDark();
    }
    // Reached only by a value outside the enum, which counts as dark.
    return true;
}

void QuirloApp::applyThemeMode(ThemeMode mode) {
    // Set before the signal, because the slots connected to themeChanged ask theme(), which reads
    // mode_.
    mode_ = mode;
    light_ = buildLightAppTheme();
    dark_ = buildDarkAppTheme();
    emit themeChanged();
}

void QuirloApp::showPages() {
    showing_ = true;
    const QList<Page>& stack = router_->stack();
    // Needs a stack with at least one page, as front() has no answer for an empty list.
    const PageView bottom = pageFor(stack.front());
    emit pageReplaced(bottom.view, bottom.screen);
    // The pages above the bottom one are pushed without animation: a stack of three gives one
    // pageReplaced and two pagePushed.
    for (qsizetype i = 1; i < stack.size(); ++i) {
        const PageView above = pageFor(stack[i]);
        emit pagePushed(above.view, above.screen, false);
    }
}

void QuirloApp::followRouter(Router::StackChange change) {
    // Moves dropped here are not lost, since showPages() reads the router's whole stack when it
    // runs.
    if (!showing_)
        return;
    switch (change) {
    case Router::StackChange::Pushed: {
        const PageView top = pageFor(router_->top());
        emit pagePushed(top.view, top.screen, true);
        return;
    }
    case Router::StackChange::Popped:
        emit pagePopped();
        return;
    case Router::StackChange::Replaced:
        // Makes new screens for the whole stack, including pages that were already shown before
        // the replacement.
        showPages();
        return;
    }
}

state::ProviderContainer::Options runServices(std::shared_ptr<supabase::SupabaseClient> client) {
    state::ProviderContainer::Options options;
    // The client, database and UI service objects exist as soon as this list is built. The UI
    // service is converted to its base type for the override; QuirloApp casts it back.
    options.overrides = {
        state::overrideWithValue(supabaseClientProvider, std::move(client)),
        state::overrideWithValue(appDatabaseProvider,
                                 std::make_shared<AppDatabase>(AppDatabase::defaultPath())),
        state::overrideWithValue(uiServiceProvider,
                                 std::shared_ptr<UiService>(std::make_shared<QmlUiService>())),
        // The platform services are made when a screen first asks: start-up stays as it was.
        state::overrideWith(keepAwakeProvider,
                            [](state::Ref) -> std::shared_ptr<services::KeepAwake> {
                                return std::make_shared<services::SystemKeepAwake>();
                            }),
        state::overrideWith(shareFacilityProvider,
                            [](state::Ref) -> std::shared_ptr<services::ShareFacility> {
                                return std::make_shared<services::Share>();
                            }),
        state::overrideWith(attentionProvider,
                            [](state::Ref) -> std::shared_ptr<services::Attention> {
                                return std::make_shared<services::SystemAttention>();
                            }),
        state::overrideWith(fileChooserProvider,
                            [](state::Ref) -> std::shared_ptr<services::FileChooser> {
                                return std::make_shared<services::QuickFileChooser>();
                            }),
    };
    return options;
}

// A QuirloApp has to exist before QML first asks for App, otherwise the singleton is null.
QuirloApp* QuirloAppForeign::create(QQmlEngine*, QJSEngine*) {
    // The run owns it; the engine must not delete it.
    if (instance)
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace zestrel

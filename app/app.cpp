/*
 * Binds the router and the theme mode to the signals that QML follows. Router changes arrive in
 * followRouter, which turns pages into view URLs with viewFor and emits page signals; mode and
 * system appearance changes lead to themeChanged, which starts the transition whose steps emit
 * colorsChanged. Page signals sent before a listener exists are not repeated, so showPages has to
 * run once the page stack is ready.
 */
#include "app.h"

#include "core/router/router_provider.h"

#include <QFile>
#include <QJSEngine>

namespace zestrel {

namespace {

// Starts with a slash and carries no scheme: resourceUrl puts "qrc:" in front for QML, featureView
// puts ":" in front for QFile.
const QString moduleRoot = QStringLiteral("/qt/qml/Zestrel/");

struct ScreenView {
    const char* screen;
    const char* view; // under the module's features/
};

// Screens and the views that show them; a view not built into the module yet shows a
// placeholder.
constexpr ScreenView screenViews[] = {
    {"LoginScreen", "auth/LoginView.qml"},
    {"SignupScreen", "auth/SignupView.qml"},
    {"FamilyChoiceScreen", "family_onboarding/FamilyChoiceView.qml"},
    {"CreateFamilyScreen", "family_onboarding/CreateFamilyView.qml"},
    {"JoinFamilyScreen", "family_onboarding/JoinFamilyView.qml"},
    {"RecipeListScreen", "recipes/RecipeListView.qml"},
    {"RecipeFormScreen", "recipes/RecipeFormView.qml"},
    {"RecipeImportScreen", "recipes/RecipeImportView.qml"},
    {"RecipeDetailScreen", "recipes/RecipeDetailView.qml"},
    {"SettingsScreen", "settings/SettingsView.qml"},
    {"ShoppingListScreen", "shopping_list/ShoppingListView.qml"},
    {"MealPlanScreen", "meal_plan/MealPlanView.qml"},
    {"AdminScreen", "admin/AdminView.qml"},
    {"UnitConverterScreen", "converter/UnitConverterView.qml"},
};

QUrl resourceUrl(const QString& path) {
    return QUrl(QStringLiteral("qrc:") + path);
}

// A feature's view as built into the module: below features/ or, when its folder is the
// module's source folder, without that prefix.
std::optional<QUrl> featureView(const QString& screen) {
    for (const auto& entry : screenViews) {
        if (screen != QLatin1String(entry.screen))
            continue;
        // LoginScreen is looked up as :/qt/qml/Zestrel/features/auth/LoginView.qml, then as
        // :/qt/qml/Zestrel/auth/LoginView.qml; with neither present the search runs out and the
        // result is nothing.
        for (const QString& prefix : {QStringLiteral("features/"), QString()}) {
            const QString path = moduleRoot + prefix + QLatin1String(entry.view);
            if (QFile::exists(QLatin1Char(':') + path))
                return resourceUrl(path);
        }
    }
    return std::nullopt;
}

} // namespace

// Initializers run in the order the members are declared. The UI service exists before scope_
// takes a reference to it, and the scope is installed before the router is read, so anything that
// read creates can already use appContainer().
QuirloApp::QuirloApp(state::ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , container_(container)
    , ui_(new QmlUiService(this))
    , scope_(container, *ui_)
    , router_(container.read(routerProvider))
    , system_(new SystemAppearance(this))
    , light_(buildLightAppTheme())
    , dark_(buildDarkAppTheme()) {
    QuirloAppForeign::instance = this;
    connect(router_.get(), &Router::stackChanged, this, &QuirloApp::followRouter);
    connect(system_, &SystemAppearance::changed, this, [this] {
        if (mode_ == ThemeMode::System)
            emit themeChanged();
    });
    // theme() chooses by mode_ and system_, so the mode has to be read before the transition gets
    // its starting theme.
    mode_ = container_.read(themeModeProvider);
    transition_ = new ThemeTransition(theme(), this);
    connect(transition_, &ThemeTransition::changed, this, &QuirloApp::colorsChanged);
    connect(this, &QuirloApp::themeChanged, this,
            [this] { transition_->moveTo(theme(), themeAnimationDuration()); });
    themeMode_ =
        container_.listen(themeModeProvider, [this](ThemeMode mode) { applyThemeMode(mode); });
}

QuirloApp::~QuirloApp() {
    // A later QuirloApp may have registered itself meanwhile; its entry must stay.
    if (QuirloAppForeign::instance == this)
        QuirloAppForeign::instance = nullptr;
}

QUrl QuirloApp::mainQmlUrl() {
    return resourceUrl(moduleRoot + QStringLiteral("qml/Main.qml"));
}

QuirloApp::PageView QuirloApp::viewFor(const Page& page) {
    QVariantMap params;
    for (auto it = page.params.begin(); it != page.params.end(); ++it)
        params.insert(it.key(), it.value());

    // Errors go first, so a page that carries one does not show its screen's view.
    if (page.isError())
        return {resourceUrl(moduleRoot + QStringLiteral("qml/PlaceholderView.qml")),
                {{QStringLiteral("title"), QStringLiteral("Seite nicht gefunden")},
                 {QStringLiteral("message"), page.error}}};
    if (const auto view = featureView(page.screen)) {
        // Without parameters pageParams is left out, so such a view need not declare it.
        if (params.isEmpty())
            return {*view, {}};
        return {*view, {{QStringLiteral("pageParams"), params}}};
    }
    if (page.pattern == u"/")
        return {resourceUrl(moduleRoot + QStringLiteral("qml/HomePlaceholderView.qml")), {}};
    return {resourceUrl(moduleRoot + QStringLiteral("qml/PlaceholderView.qml")),
            {{QStringLiteral("title"), QStringLiteral("Demnächst verfügbar")},
             {QStringLiteral("message"), page.location}}};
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
    return true;
}

// Both themes are rebuilt before the signal, because the transition takes its target from theme()
// as soon as the signal arrives.
void QuirloApp::applyThemeMode(ThemeMode mode) {
    mode_ = mode;
    light_ = buildLightAppTheme();
    dark_ = buildDarkAppTheme();
    emit themeChanged();
}

void QuirloApp::showPages() {
    // front() needs a stack with at least one page. Three pages give one pageReplaced and two
    // pagePushed without animation.
    const QList<Page>& stack = router_->stack();
    const PageView bottom = viewFor(stack.front());
    emit pageReplaced(bottom.view, bottom.properties);
    for (qsizetype i = 1; i < stack.size(); ++i) {
        const PageView above = viewFor(stack[i]);
        emit pagePushed(above.view, above.properties, false);
    }
}

void QuirloApp::followRouter(Router::StackChange change) {
    switch (change) {
    case Router::StackChange::Pushed: {
        const PageView top = viewFor(router_->top());
        emit pagePushed(top.view, top.properties, true);
        return;
    }
    case Router::StackChange::Popped:
        emit pagePopped();
        return;
    case Router::StackChange::Replaced:
        showPages();
        return;
    }
}

QuirloApp* QuirloAppForeign::create(QQmlEngine*, QJSEngine*) {
    // The run owns it; the engine must not delete it.
    if (instance)
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace zestrel

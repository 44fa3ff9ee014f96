#pragma once

#include "core/screen.h"
#include "core/theme_mode_provider.h"
#include "router/router.h"
#include "shell/qml_ui_service.h"
#include "shell/theme.h"
#include "shell/theme_system_appearance.h"
#include "shell/theme_transition.h"
#include "state/provider_container.h"
#include "supabase/supabase_client.h"

#include <memory>
#include <optional>
#include <QObject>
#include <QtQml/qqml.h>
#include <QUrl>

class QJSEngine;
class QQmlEngine;

namespace zestrel {

struct ScreenType;

// The root object of the run: takes the router, the theme mode and the UI service from the
// container, makes the page of each route (its screen and view) and hands title, theme, pages
// and UI service to Main.qml (as the QML singleton App). Create it inside the application-wide
// container, which must outlive it.
class QuirloApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(zestrel::AppTheme theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY themeChanged)
    // The colours on screen: the theme's, on their way over during a change.
    Q_PROPERTY(zestrel::AppTheme colors READ colors NOTIFY colorsChanged)
    Q_PROPERTY(int themeAnimationDuration READ themeAnimationDuration CONSTANT)
    Q_PROPERTY(zestrel::Router* router READ router CONSTANT)
    Q_PROPERTY(zestrel::QmlUiService* ui READ ui CONSTANT)

public:
    // A page of the router as the page stack shows it: the view and its screen, which has no
    // parent yet (the page stack gives it its page).
    struct PageView {
        QUrl view;
        Screen* screen = nullptr;
    };

    explicit QuirloApp(state::ProviderContainer& container, QObject* parent = nullptr);
    ~QuirloApp() override;

    // The shell's root document, for the engine's view.
    static QUrl mainQmlUrl();
    // The view of a file of the QML module ("features/auth/LoginView.qml").
    static QUrl moduleUrl(const QString& file);
    // The page of a router page: the route's screen, made with the page's location, path
    // parameters and payload, and its view; the error page shows a PlaceholderScreen.
    PageView pageFor(const Page& page);
    // The view of the page at the bottom of the router's stack, the first one shown; empty while
    // the stack is.
    QUrl bottomView() const;

    QString title() const { return QStringLiteral("Zestrel"); }
    ThemeMode themeMode() const { return mode_; }
    const AppTheme& lightTheme() const { return light_; }
    const AppTheme& darkTheme() const { return dark_; }
    // The theme in effect: the mode's, or for "system" the one the system appearance asks for.
    const AppTheme& theme() const { return isDark() ? dark_ : light_; }
    bool isDark() const;
    const AppTheme& colors() const { return transition_->shown(); }
    int themeAnimationDuration() const { return 200; }
    Router* router() const { return router_.get(); }
    QmlUiService* ui() const { return ui_; }

    // Shows the router's whole stack afresh (Main.qml, once its page stack exists). Until then
    // the router's moves show nothing.
    Q_INVOKABLE void showPages();

signals:
    void themeChanged();
    void colorsChanged();
    // The page stack follows these one to one and takes the screen.
    void pageReplaced(const QUrl& view, QObject* screen);
    void pagePushed(const QUrl& view, QObject* screen, bool animated);
    void pagePopped();

private:
    // The view of a route's screen; the placeholder's for none.
    static QUrl viewOf(const ScreenType* type);
    void applyThemeMode(ThemeMode mode);
    void followRouter(Router::StackChange change);

    state::ProviderContainer& container_;
    std::shared_ptr<UiService> uiService_;
    QmlUiService* ui_;
    std::shared_ptr<Router> router_;
    bool showing_ = false;
    SystemAppearance* system_;
    ThemeMode mode_ = ThemeMode::Dark;
    AppTheme light_;
    AppTheme dark_;
    ThemeTransition* transition_ = nullptr;
    state::ProviderSubscription themeMode_;
};

// The container options of a run: the services made at start, the backend client, the local
// recipe cache, the window's UI service and the system's platform services, as the values of
// their providers.
state::ProviderContainer::Options runServices(std::shared_ptr<supabase::SupabaseClient> client);

// QuirloApp as the QML singleton App. The run's one QuirloApp registers itself on creation.
struct QuirloAppForeign {
    Q_GADGET
    QML_FOREIGN(zestrel::QuirloApp)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

public:
    static QuirloApp* create(QQmlEngine*, QJSEngine*);
    static inline QuirloApp* instance = nullptr;
};

// The router's enums (Router.Pushed, …) and its go/push/pop for QML.
struct RouterForeign {
    Q_GADGET
    QML_FOREIGN(zestrel::Router)
    QML_NAMED_ELEMENT(Router)
    QML_UNCREATABLE("the app's router is App.router")
};

} // namespace zestrel

#pragma once

#include "core/app_scope.h"
#include "core/theme.h"
#include "core/theme_mode_provider.h"
#include "core/theme_system_appearance.h"
#include "core/theme_transition.h"
#include "core/ui_service_qml.h"
#include "router/router.h"
#include "state/provider_container.h"

#include <memory>
#include <optional>
#include <QObject>
#include <QtQml/qqml.h>
#include <QUrl>
#include <QVariantMap>

class QJSEngine;
class QQmlEngine;

namespace zestrel {

// The root object of the run: takes the router and the theme mode from the container, installs
// the run's AppScope and hands title, theme, page stack and UI service to Main.qml (as the QML
// singleton App). Create it inside the application-wide container, which must outlive it.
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
    // A page of the router as the page stack shows it.
    struct PageView {
        QUrl view;
        QVariantMap properties;
    };

    explicit QuirloApp(state::ProviderContainer& container, QObject* parent = nullptr);
    ~QuirloApp() override;

    // The shell's root document, for the engine's view.
    static QUrl mainQmlUrl();
    // The view of a router page: the feature's view when it is built into the module, else a
    // placeholder. Route parameters travel as the view's `pageParams`.
    static PageView viewFor(const Page& page);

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

    // Shows the router's whole stack afresh (Main.qml, once its page stack exists).
    Q_INVOKABLE void showPages();

signals:
    void themeChanged();
    void colorsChanged();
    // The page stack follows these one to one.
    void pageReplaced(const QUrl& view, const QVariantMap& properties);
    void pagePushed(const QUrl& view, const QVariantMap& properties, bool animated);
    void pagePopped();

private:
    void applyThemeMode(ThemeMode mode);
    void followRouter(Router::StackChange change);

    state::ProviderContainer& container_;
    QmlUiService* ui_;
    AppScope scope_;
    std::shared_ptr<Router> router_;
    SystemAppearance* system_;
    ThemeMode mode_ = ThemeMode::Dark;
    AppTheme light_;
    AppTheme dark_;
    ThemeTransition* transition_ = nullptr;
    state::ProviderSubscription themeMode_;
};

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

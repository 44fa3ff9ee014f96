#pragma once

#include "core/screen.h"
#include "router/router.h"
#include "state/providers.h"

#include <functional>
#include <memory>
#include <QList>
#include <QString>

namespace zestrel {

// How the shell makes the page of a route: the screen object and the view showing it.
struct ScreenType {
    QString name; // the screen class, as the router's table names it
    QString view; // the view's file in the QML module, "features/auth/LoginView.qml"
    std::function<Screen*(ScreenContext)> create;
};

// One location of the app and its screen.
struct ScreenRoute {
    QString pattern;
    ScreenType screen;
};

// The route line of a screen S: S's constructor takes its ScreenContext and S::view names its
// view (see Screen). The route names the screen by S's class name, or by `name` for a stand-in
// of a screen still to be built.
template <typename S> ScreenRoute route(QString pattern, QString name = {}) {
    if (name.isEmpty())
        name =
            QString::fromLatin1(S::staticMetaObject.className()).section(QStringLiteral("::"), -1);
    return {std::move(pattern),
            {std::move(name), QString::fromLatin1(S::view),
             [](ScreenContext context) -> Screen* { return new S(std::move(context)); }}};
}

// Every location of the application, in matching order: the fixed "/recipe/new" and
// "/recipe/import" come before "/recipe/:id" so they never open as recipe ids.
const QList<ScreenRoute>& appRoutes();
// The same as the router's table: patterns and screen names.
QList<Route> appRouteTable();

// The screen of a page of the app's router; null for the error page.
const ScreenType* screenOf(const Page& page);

// The app's one router over appRoutes(), created on first use and never rebuilt.
extern const state::Provider<std::shared_ptr<Router>> routerProvider;

} // namespace zestrel

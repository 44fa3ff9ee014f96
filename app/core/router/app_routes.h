#pragma once

#include "router/router.h"

#include <QList>
#include <QString>

namespace zestrel {

inline const QString appStartLocation = QStringLiteral("/");

// Every location of the application, in matching order: the fixed "/recipe/new" and
// "/recipe/import" come before "/recipe/:id" so they never open as recipe ids.
QList<Route> appRoutes();

} // namespace zestrel

#pragma once

#include <QByteArray>

namespace zestrel::backend {

// The same connection target as `conninfo` (a libpq URI or key=value string), but logging in
// as another role.
QByteArray conninfoWithLogin(const QByteArray& conninfo, const QByteArray& user,
                             const QByteArray& password);

} // namespace zestrel::backend

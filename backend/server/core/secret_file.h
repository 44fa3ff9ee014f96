#pragma once

#include <QByteArray>
#include <QString>

namespace zestrel::backend {

// A random secret kept in a file only its owner may read (mode 0600): created on first use,
// read back on every later start.
QByteArray readOrCreateSecret(const QString& path);

} // namespace zestrel::backend

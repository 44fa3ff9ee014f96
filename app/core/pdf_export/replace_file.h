#pragma once

#include <QByteArray>
#include <QString>

namespace zestrel {

// Writes `bytes` to a temporary file beside `path` and renames it over `path` only once it is
// complete, so a failed write leaves an older file at `path` as it was (and no temporary file
// behind). Blocking: call it off the GUI thread. Throws std::runtime_error with a German
// message.
void replaceFile(const QString& path, const QByteArray& bytes);

} // namespace zestrel

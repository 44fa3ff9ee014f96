#pragma once

#include <functional>
#include <QCoroTask>
#include <QStringList>

namespace zestrel {

// Builds and shows the UI once the backend client is ready. The shell's root object and the
// application-wide provider container live behind it.
using StartUi = std::function<void()>;

// The module's entry, started once by the host with the program's command-line arguments.
// Fails before any UI when the backend settings are missing or the client cannot start.
QCoro::Task<void> main(QStringList arguments, StartUi startUi);

} // namespace zestrel

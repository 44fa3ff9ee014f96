#pragma once

#include "supabase/supabase_client.h"

#include <functional>
#include <memory>
#include <QCoroTask>
#include <QStringList>

namespace zestrel {

// Builds and shows the UI once the backend client is ready: the run's container gets the
// client, and the shell's root object lives inside that container.
using StartUi = std::function<void(std::shared_ptr<supabase::SupabaseClient>)>;

// The module's entry, started once by the host with the program's command-line arguments.
// Fails before any UI when the backend settings are missing or the client cannot start.
QCoro::Task<void> main(QStringList arguments, StartUi startUi);

} // namespace zestrel

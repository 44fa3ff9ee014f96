#pragma once

#include "core/backend_settings.h"
#include "supabase/supabase_client.h"

#include <memory>
#include <QCoroTask>

namespace zestrel {

// Creates the application's one backend client: the network client inside the auth diagnostic
// client, the session in the OS credential store. Completes once a stored session is loaded;
// it never waits for the network, so the first screen shows also when the backend is down.
QCoro::Task<void> initSupabase(BackendSettings settings);

// The same with the plain HTTP client, the session storage and the auth timing given (tests,
// other wiring). `plainClient` still goes inside the diagnostic client.
QCoro::Task<void> initSupabase(BackendSettings settings,
                               std::unique_ptr<supabase::HttpClient> plainClient,
                               std::shared_ptr<supabase::SessionStorage> sessionStorage,
                               supabase::AuthOptions authOptions = {});

bool isSupabaseInitialized();

// Drops the client (tests that play several runs in one process).
void resetSupabaseForTesting();

} // namespace zestrel

// The accessor lives one level down because zestrel::supabase is the client library's
// namespace: callers write core::supabase().
namespace zestrel::core {

// The backend client; valid once initSupabase has completed.
supabase::SupabaseClient& supabase();

} // namespace zestrel::core

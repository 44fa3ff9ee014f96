#pragma once

#include "core/backend_settings.h"
#include "state/providers.h"
#include "supabase/supabase_client.h"

#include <memory>
#include <QCoroTask>

namespace zestrel {

// Creates the application's one backend client: the network client inside the auth diagnostic
// client, the session in the OS credential store. Completes once a stored session is loaded;
// it never waits for the network, so the first screen shows also when the backend is down.
QCoro::Task<std::shared_ptr<supabase::SupabaseClient>> initSupabase(BackendSettings settings);

// The same with the plain HTTP client, the session storage and the auth timing given (tests,
// other wiring). `plainClient` still goes inside the diagnostic client.
QCoro::Task<std::shared_ptr<supabase::SupabaseClient>>
initSupabase(BackendSettings settings, std::unique_ptr<supabase::HttpClient> plainClient,
             std::shared_ptr<supabase::SessionStorage> sessionStorage,
             supabase::AuthOptions authOptions = {});

// The backend client of the run. It has no client of its own to make: initSupabase makes it at
// start and the run hands it to the application-wide container, and tests hand theirs, as
// overrideWithValue(supabaseClientProvider, client) in ProviderContainer::Options. Reading it
// from a container without one throws std::logic_error.
extern const state::Provider<std::shared_ptr<supabase::SupabaseClient>> supabaseClientProvider;

} // namespace zestrel

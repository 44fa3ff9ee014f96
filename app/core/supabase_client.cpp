/*
 * Builds the application's backend client in two steps: the short overload picks the network HTTP
 * client and the keychain storage, the long one wraps, assembles and initializes. The provider at
 * the end makes nothing itself and throws unless its container overrides it.
 */
#include "core/supabase_client.h"

#include "core/auth_diagnostic_http_client.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"

#include <stdexcept>

namespace zestrel {

QCoro::Task<std::shared_ptr<supabase::SupabaseClient>> initSupabase(BackendSettings settings) {
    // Named, not a temporary of the co_await: g++ 12 may destroy those twice when it throws.
    auto creating =
        initSupabase(std::move(settings), std::make_unique<supabase::NetworkHttpClient>(),
                     std::make_shared<supabase::KeychainSessionStorage>());
    co_return co_await std::move(creating);
}

QCoro::Task<std::shared_ptr<supabase::SupabaseClient>>
initSupabase(BackendSettings settings, std::unique_ptr<supabase::HttpClient> plainClient,
             std::shared_ptr<supabase::SessionStorage> sessionStorage,
             supabase::AuthOptions authOptions) {
    supabase::SupabaseClientOptions options;
    // The wrapper takes ownership of the plain client here, so requests made through these options
    // pass through the diagnostic client.
    options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(std::move(plainClient));
    options.sessionStorage = std::move(sessionStorage);
    options.auth = std::move(authOptions);
    auto client = std::make_shared<supabase::SupabaseClient>(
        settings.url, settings.publicKey.toUtf8(), std::move(options));
    // The client is handed out only after initialize() has ended; if that throws, the caller gets
    // the exception and no client. The local shared pointer keeps the client alive while the
    // coroutine is suspended.
    auto initializing = client->initialize();
    co_await std::move(initializing);
    co_return client;
}

const state::Provider<std::shared_ptr<supabase::SupabaseClient>> supabaseClientProvider{
    "supabaseClientProvider", [](state::Ref) -> std::shared_ptr<supabase::SupabaseClient> {
        throw std::logic_error("supabaseClientProvider: this container was made without the "
                               "backend client (ProviderContainer::Options::overrides)");
    }};

} // namespace zestrel

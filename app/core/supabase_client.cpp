#include "core/supabase_client.h"

#include "core/auth_diagnostic_http_client.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"

#include <QCoreApplication>
#include <stdexcept>

namespace zestrel {

namespace {

std::unique_ptr<supabase::SupabaseClient>& instance() {
    static std::unique_ptr<supabase::SupabaseClient> client;
    return client;
}

// The client holds timers and network objects: it must go while the application object still
// exists, not among the static destructors after it.
void dropAtApplicationEnd() {
    static bool registered = false;
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine([] { instance().reset(); });
        registered = true;
    }
}

} // namespace

QCoro::Task<void> initSupabase(BackendSettings settings) {
    co_await initSupabase(std::move(settings), std::make_unique<supabase::NetworkHttpClient>(),
                          std::make_shared<supabase::KeychainSessionStorage>());
}

QCoro::Task<void> initSupabase(BackendSettings settings,
                               std::unique_ptr<supabase::HttpClient> plainClient,
                               std::shared_ptr<supabase::SessionStorage> sessionStorage,
                               supabase::AuthOptions authOptions) {
    if (instance())
        throw std::logic_error("initSupabase: the backend client exists already");
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(std::move(plainClient));
    options.sessionStorage = std::move(sessionStorage);
    options.auth = std::move(authOptions);
    instance() = std::make_unique<supabase::SupabaseClient>(
        settings.url, settings.publicKey.toUtf8(), std::move(options));
    dropAtApplicationEnd();
    try {
        co_await instance()->initialize();
    } catch (...) {
        instance().reset();
        throw;
    }
}

bool isSupabaseInitialized() {
    return instance() && instance()->auth().isInitialized();
}

void resetSupabaseForTesting() {
    instance().reset();
}

} // namespace zestrel

namespace zestrel::core {

supabase::SupabaseClient& supabase() {
    if (!instance())
        throw std::logic_error("supabase() used before initSupabase()");
    return *instance();
}

} // namespace zestrel::core

#pragma once

#include "auth_client.h"
#include "http_client.h"
#include "postgrest.h"
#include "realtime_client.h"
#include "session_storage.h"
#include "storage_client.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace zestrel::supabase {

struct SupabaseClientOptions {
    // Every HTTP request goes through it; empty: a NetworkHttpClient.
    std::shared_ptr<HttpClient> httpClient;
    // Where the session is kept between runs; empty: a KeychainSessionStorage.
    std::shared_ptr<SessionStorage> sessionStorage;
    AuthOptions auth;
    RealtimeOptions realtime;
    QString schema = QStringLiteral("public");
};

// The one client of the backend for the whole process. It derives the service addresses from
// the base URL, sends the API key with every request, and the user's access token wherever the
// service acts for the user.
class SupabaseClient {
public:
    // `url`: scheme and host (a trailing slash is ignored); `key`: the public API key.
    SupabaseClient(QUrl url, QByteArray key, SupabaseClientOptions options = {});
    ~SupabaseClient();
    SupabaseClient(const SupabaseClient&) = delete;
    SupabaseClient& operator=(const SupabaseClient&) = delete;

    // Loads the stored session (no network wait) and emits INITIAL_SESSION; see AuthClient.
    QCoro::Task<> initialize();

    AuthClient& auth();
    const AuthClient& auth() const;

    PostgrestQuery from(QString table) const;
    PostgrestQuery rpc(QString function,
                       nlohmann::ordered_json params = nlohmann::ordered_json::object()) const;

    // The realtime socket, created on first use.
    RealtimeClient& realtime();
    // A channel of the realtime socket (the registered one of that name, if any).
    std::shared_ptr<RealtimeChannel> channel(const QString& name);
    // Leaves the channel and drops it; its handlers are not called any more.
    void removeChannel(const std::shared_ptr<RealtimeChannel>& channel);

    StorageClient storage() const;

    const QUrl& supabaseUrl() const;
    const QByteArray& supabaseKey() const;
    QUrl authUrl() const;      // <base>/auth/v1
    QUrl restUrl() const;      // <base>/rest/v1
    QUrl realtimeUrl() const;  // ws(s)://…/realtime/v1
    QUrl storageUrl() const;   // <base>/storage/v1
    QUrl functionsUrl() const; // <base>/functions/v1

    // The HTTP client all traffic goes through (for storage and functions callers).
    const std::shared_ptr<HttpClient>& httpClient() const;
    // Headers every request of the other services carries: apikey and Authorization with the
    // current bearer (access token, else the key).
    QCoro::Task<HeaderList> authHeaders() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zestrel::supabase

/*
 * Wires the backend services together around one base URL, one API key and one HTTP client. The
 * constructor builds the auth client first and then two contexts, for REST and for storage, which
 * share a single bearer function that asks the auth client for the current token. Queries and
 * buckets hold these contexts by shared pointer, so they can outlive the client. The realtime
 * socket is created only when first asked for.
 */
#include "supabase_client.h"

#include "network_http_client.h"

namespace zestrel::supabase {

struct SupabaseClient::Private {
    QUrl url;
    QByteArray key;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<AuthClient> auth; // after http: goes first, while the network still exists
    std::shared_ptr<const RestContext> rest;
    std::shared_ptr<const StorageContext> storage;
    RealtimeOptions realtimeOptions;
    // after auth: goes first, it listens to the auth events
    std::unique_ptr<RealtimeClient> realtime;

    // Appends to the base path instead of replacing it: a base path of "/backend" and "/rest/v1"
    // give "/backend/rest/v1".
    QUrl service(const QString& path) const {
        QUrl result = url;
        result.setPath(url.path() + path);
        return result;
    }
};

SupabaseClient::SupabaseClient(QUrl url, QByteArray key, SupabaseClientOptions options)
    : d(std::make_unique<Private>()) {
    QString path = url.path();
    // All trailing slashes go, since the service paths bring their own: a base path of "/" would
    // otherwise lead to "//auth/v1".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    d->url = std::move(url);
    d->key = std::move(key);
    d->http =
        options.httpClient ? std::move(options.httpClient) : std::make_shared<NetworkHttpClient>();
    auto sessionStorage = options.sessionStorage ? std::move(options.sessionStorage)
                                                 : std::make_shared<KeychainSessionStorage>();
    // The URL, key and HTTP client must be set by now: authUrl() reads the stored URL, and the
    // other two are passed on.
    d->auth = std::make_unique<AuthClient>(authUrl(), d->key, d->http, std::move(sessionStorage),
                                           std::move(options.auth));

    auto context = std::make_shared<RestContext>();
    context->restUrl = restUrl();
    context->apiKey = d->key;
    context->http = d->http;
    context->schema = options.schema;
    // The contexts may live longer than the auth client; this pointer then turns null instead of
    // dangling.
    QPointer<AuthClient> auth = d->auth.get();
    context->bearerToken = [auth, apiKey = d->key]() -> QCoro::Task<QByteArray> {
        // With the auth client gone, requests go out with the API key as bearer. The key is a
        // parameter, not a capture, because parameters are copied into the coroutine while
        // captures would vanish with the temporary lambda.
        if (!auth)
            return [](QByteArray k) -> QCoro::Task<QByteArray> { co_return k; }(apiKey);
        return auth->bearerToken();
    };

    auto storage = std::make_shared<StorageContext>();
    storage->storageUrl = storageUrl();
    storage->apiKey = d->key;
    storage->http = d->http;
    // Has to be copied before the context is moved into d->rest below.
    storage->bearerToken = context->bearerToken;
    d->storage = std::move(storage);
    d->rest = std::move(context);
    d->realtimeOptions = std::move(options.realtime);
}

// Defined here, where Private is complete, as the unique_ptr needs that to delete it.
SupabaseClient::~SupabaseClient() = default;

QCoro::Task<> SupabaseClient::initialize() {
    return d->auth->initialize();
}

AuthClient& SupabaseClient::auth() {
    return *d->auth;
}
const AuthClient& SupabaseClient::auth() const {
    return *d->auth;
}

PostgrestQuery SupabaseClient::from(QString table) const {
    return PostgrestQuery(d->rest, QLatin1Char('/') + table);
}

PostgrestQuery SupabaseClient::rpc(QString function, nlohmann::ordered_json params) const {
    return PostgrestQuery::rpc(d->rest, std::move(function), std::move(params));
}

RealtimeClient& SupabaseClient::realtime() {
    // The realtime client gets a plain pointer to the auth client, so it must not outlive it; the
    // member order in Private sees to that.
    if (!d->realtime)
        d->realtime = std::make_unique<RealtimeClient>(realtimeUrl(), d->key, d->auth.get(),
                                                       d->realtimeOptions);
    return *d->realtime;
}

std::shared_ptr<RealtimeChannel> SupabaseClient::channel(const QString& name) {
    return realtime().channel(name);
}

void SupabaseClient::removeChannel(const std::shared_ptr<RealtimeChannel>& channel) {
    // Checked directly, because going through realtime() would create a socket just to remove a
    // channel from it.
    if (d->realtime)
        d->realtime->removeChannel(channel);
}

StorageClient SupabaseClient::storage() const {
    return StorageClient(d->storage);
}

const QUrl& SupabaseClient::supabaseUrl() const {
    return d->url;
}
const QByteArray& SupabaseClient::supabaseKey() const {
    return d->key;
}
QUrl SupabaseClient::authUrl() const {
    return d->service(QStringLiteral("/auth/v1"));
}
QUrl SupabaseClient::restUrl() const {
    return d->service(QStringLiteral("/rest/v1"));
}
QUrl SupabaseClient::storageUrl() const {
    return d->service(QStringLiteral("/storage/v1"));
}
QUrl SupabaseClient::functionsUrl() const {
    return d->service(QStringLiteral("/functions/v1"));
}

QUrl SupabaseClient::realtimeUrl() const {
    QUrl result = d->service(QStringLiteral("/realtime/v1"));
    // "https" becomes "wss"; any other scheme becomes "ws".
    result.setScheme(d->url.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                               : QStringLiteral("ws"));
    return result;
}

const std::shared_ptr<HttpClient>& SupabaseClient::httpClient() const {
    return d->http;
}

QCoro::Task<HeaderList> SupabaseClient::authHeaders() const {
    // Copied before the wait, so nothing of this client is read once the coroutine resumes.
    const QByteArray key = d->key;
    const QByteArray bearer = co_await d->rest->bearerToken();
    co_return HeaderList{{"apikey", key}, {"Authorization", "Bearer " + bearer}};
}

} // namespace zestrel::supabase

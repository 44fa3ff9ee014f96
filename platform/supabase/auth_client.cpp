/*
 * Obtains a session by password, sign-up or PKCE code, stores it, renews it and tells listeners
 * when it changes. Start-up reads storage, publishes the initial state and, if so configured,
 * starts a ticker that renews tokens nearing expiry. Sign-ins, sign-outs and user updates pass
 * through `apply`, which raises `generation`, so an answer requested under an earlier session can
 * be recognised. `getUser`, `updateUser` and `bearerToken` start from `validSession`, which
 * initializes and refreshes when needed. Coroutines may outlive the client, so they keep a weak
 * pointer to `alive` and test it after a suspension before using shared state.
 */
#include "auth_client.h"

#include "auth_api.h"
#include "errors.h"

#include <coroutine>
#include <exception>
#include <map>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>
#include <vector>

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

QString text(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Zero stands for a missing or non-numeric value, and callers treat it as absent. A number written
// as a float is truncated, so 3600.0 gives 3600.
qint64 integer(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return 0;
    return it->is_number_float() ? static_cast<qint64>(it->get<double>()) : it->get<qint64>();
}

std::string utf8(const QString& value) {
    return value.toStdString();
}
std::string utf8(const QByteArray& value) {
    return value.toStdString();
}

// QCoro 0.8 moves from an lvalue given to co_return; values that outlive the coroutine
// (members, shared results) are handed out as copies.
template <typename T> T copyOf(const T& value) {
    return value;
}

// Coroutines parked until a shared operation (the refresh, the start-up load) is done.
class Waiters {
public:
    // Parks without condition: the caller must have checked that the shared operation is still
    // running, or nothing may come to resume it. Resuming does not touch `waiters`, whose owner
    // may be going away by then.
    struct Awaiter {
        Waiters& waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waiters.handles_.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }
    void resumeAll() {
        // The handles move to a local first, so a coroutine that waits again while being resumed
        // joins a fresh list instead of changing the one being walked.
        auto handles = std::move(handles_);
        handles_.clear();
        for (auto handle : handles)
            handle.resume();
    }

private:
    std::vector<std::coroutine_handle<>> handles_;
};

// Status 0 matches a request that never got an answer, so callers handle a vanished client like an
// unreachable server.
[[noreturn]] void throwGone() {
    throw AuthRetryableError(QStringLiteral("Backend-Client beendet"), 0);
}

// A refresh token the server refused (as opposed to a server it could not reach).
bool isRefusal(const AuthError& error) {
    // A 400 ends the session in `refresh`; a 503, or the 0 of a failed transport, leaves it in
    // place for another try.
    return error.status() >= 400 && error.status() < 500;
}

// The 56 random bytes become 112 hex characters, within the 43 to 128 that PKCE allows for a
// verifier.
QByteArray randomVerifier() {
    QByteArray bytes(56, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

// The hash covers the hex text as it is later sent, not the raw bytes behind it. The 32-byte
// digest gives 43 URL-safe characters once the padding is dropped.
QByteArray challengeOf(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Only the first label of the host is used: `abc` there gives `sb-abc-auth-token`. Changing this
// format would leave sessions stored under the old key unfound.
QString defaultStorageKey(const QUrl& url) {
    return QStringLiteral("sb-%1-auth-token").arg(url.host().section(QLatin1Char('.'), 0, 0));
}

Session parseSession(const Json& json, qint64 nowSeconds) {
    try {
        return Session::fromJson(json, nowSeconds);
    } catch (const std::invalid_argument&) {
        // The status 500 keeps a malformed success answer from counting as a refusal, so a refresh
        // that gets one does not sign the user out.
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

User User::fromJson(const Json& json) {
    // The id is the one required field; other missing texts stay empty. Metadata is taken over
    // only when it is an object, and `raw` keeps the whole answer, including fields not picked out
    // here.
    if (!json.is_object() || text(json, "id").isEmpty())
        throw std::invalid_argument("user without id");
    User user;
    user.id = text(json, "id");
    user.aud = text(json, "aud");
    user.role = text(json, "role");
    user.email = text(json, "email");
    user.phone = text(json, "phone");
    user.createdAt = text(json, "created_at");
    user.updatedAt = text(json, "updated_at");
    user.emailConfirmedAt = text(json, "email_confirmed_at");
    user.lastSignInAt = text(json, "last_sign_in_at");
    if (const auto it = json.find("app_metadata"); it != json.end() && it->is_object())
        user.appMetadata = *it;
    if (const auto it = json.find("user_metadata"); it != json.end() && it->is_object())
        user.userMetadata = *it;
    user.raw = json;
    return user;
}

Session Session::fromJson(const Json& json, qint64 nowSeconds) {
    if (!json.is_object())
        throw std::invalid_argument("session is not an object");
    Session session;
    session.accessToken = text(json, "access_token").toUtf8();
    session.refreshToken = text(json, "refresh_token").toUtf8();
    session.expiresIn = integer(json, "expires_in");
    // An `expires_in` of 0 also means missing, and without a lifetime no expiry could be derived
    // below.
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || session.expiresIn == 0)
        throw std::invalid_argument("session without tokens");
    const auto user = json.find("user");
    if (user == json.end())
        throw std::invalid_argument("session without user");
    session.user = User::fromJson(*user);
    if (const QString type = text(json, "token_type"); !type.isEmpty())
        session.tokenType = type;
    session.expiresAt = integer(json, "expires_at");
    // Answers without an absolute expiry get one from the local clock: at second 1000 with a
    // lifetime of 3600, the token expires at 4600. Since `toJson` writes `expires_at`, a session
    // loaded later keeps that moment instead of starting a new lifetime.
    if (session.expiresAt == 0)
        session.expiresAt = nowSeconds + session.expiresIn;
    return session;
}

Json Session::toJson() const {
    return Json{{"access_token", utf8(accessToken)},
                {"token_type", utf8(tokenType)},
                {"expires_in", expiresIn},
                {"expires_at", expiresAt},
                {"refresh_token", utf8(refreshToken)},
                {"user", user.toJson()}};
}

QString toString(AuthChangeEvent event) {
    switch (event) {
    case AuthChangeEvent::InitialSession:
        return QStringLiteral("INITIAL_SESSION");
    case AuthChangeEvent::SignedIn:
        return QStringLiteral("SIGNED_IN");
    case AuthChangeEvent::SignedOut:
        return QStringLiteral("SIGNED_OUT");
    case AuthChangeEvent::TokenRefreshed:
        return QStringLiteral("TOKEN_REFRESHED");
    case AuthChangeEvent::UserUpdated:
        return QStringLiteral("USER_UPDATED");
    case AuthChangeEvent::PasswordRecovery:
        return QStringLiteral("PASSWORD_RECOVERY");
    case AuthChangeEvent::MfaChallengeVerified:
        return QStringLiteral("MFA_CHALLENGE_VERIFIED");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------

AuthSubscription::AuthSubscription(AuthClient* client, quint64 id)
    : client_(client)
    , id_(id) {}

AuthSubscription::AuthSubscription(AuthSubscription&& other) noexcept
    : client_(std::move(other.client_))
    , id_(std::exchange(other.id_, 0)) {
    // Cleared explicitly, so the emptied subscription does not depend on what a move leaves behind
    // and its destructor cannot remove the listener that now belongs to this one.
    other.client_.clear();
}

AuthSubscription& AuthSubscription::operator=(AuthSubscription&& other) noexcept {
    if (this != &other) {
        // The listener held so far is removed first; otherwise it would stay registered with no
        // handle left to remove it.
        unsubscribe();
        client_ = std::move(other.client_);
        other.client_.clear();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

AuthSubscription::~AuthSubscription() {
    unsubscribe();
}

void AuthSubscription::unsubscribe() {
    // Listener ids start at 1, so 0 marks a subscription that is empty, moved from or already
    // ended. That makes a second call harmless.
    if (client_ && id_ != 0)
        client_->removeListener(id_);
    client_.clear();
    id_ = 0;
}

bool AuthSubscription::isActive() const {
    return client_ && id_ != 0;
}

// ---------------------------------------------------------------------------------------------

struct AuthClient::Private {
    struct Entry {
        Listener listener;
        std::optional<AuthState> replay; // the latest event when it subscribed, not yet given
    };

    QUrl authUrl;
    QByteArray apiKey;
    AuthApi api;
    std::shared_ptr<SessionStorage> storage;
    AuthOptions options;
    QString storageKey;

    std::optional<Session> session;
    // Bumped whenever the session is replaced from outside a refresh, so a refresh that was
    // in flight meanwhile does not bring an old session back.
    quint64 generation = 0;

    bool initialized = false;
    bool initializing = false;
    Waiters initWaiters;

    std::map<quint64, Entry> listeners;
    quint64 nextListenerId = 1;
    std::optional<AuthState> latest;

    QTimer ticker;
    bool refreshing = false;
    Waiters refreshWaiters;
    std::optional<Session> refreshResult;
    std::exception_ptr refreshError;

    // Declared last, destroyed first: coroutines resumed while the members above go away see
    // it expired and stop before touching them.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // `authUrl` and `apiKey` are copied because `api`, which is declared after them and so
    // initialized later, moves from the same parameters. Reordering the members would change which
    // one sees the emptied values.
    Private(QUrl url, QByteArray key, std::shared_ptr<HttpClient> http,
            std::shared_ptr<SessionStorage> store, AuthOptions opts)
        : authUrl(url)
        , apiKey(key)
        , api(std::move(url), std::move(key), std::move(http))
        , storage(std::move(store))
        , options(std::move(opts)) {
        storageKey = options.storageKey.isEmpty() ? defaultStorageKey(authUrl) : options.storageKey;
        // The rest of the code uses `storage` without a null check and relies on this fallback.
        if (!storage)
            storage = std::make_shared<MemorySessionStorage>();
    }

    ~Private() {
        // The token goes first, so coroutines resumed below find it expired and leave without
        // using the members. Without the resuming, the parked ones would stay suspended for good.
        alive.reset();
        ticker.stop();
        initWaiters.resumeAll();
        refreshWaiters.resumeAll();
    }

    qint64 nowMs() const {
        return options.clock ? options.clock() : QDateTime::currentMSecsSinceEpoch();
    }
    qint64 nowSeconds() const { return nowMs() / 1000; }

    // Expiry is kept in seconds, the clock and margin in milliseconds. With a margin of 60,000 ms,
    // a token with 59 s left is due for renewal and one with exactly 60 s is not. An expired token
    // gives a negative difference and is due as well.
    bool withinMargin(const Session& s) const {
        return s.expiresAt * 1000 - nowMs() < options.expiryMargin.count();
    }

    void emitState(AuthChangeEvent event) {
        // `latest` is set before anyone is called, so a listener that subscribes from within a
        // callback receives this event as its replay. The local copy keeps what is delivered here
        // fixed even if a callback causes another event.
        latest = AuthState{event, session};
        const AuthState state = *latest;
        // The ids are collected first because callbacks may add or remove listeners, which would
        // upset a walk over the map. `deliver` looks each id up again and skips those removed
        // meanwhile.
        std::vector<quint64> ids;
        for (const auto& [id, entry] : listeners)
            ids.push_back(id);
        for (quint64 id : ids) {
            // A replay still waiting goes out first, so a new listener sees the older event before
            // this one.
            deliverReplay(id);
            deliver(id, state);
        }
    }

    // Gives a new listener the event that was the latest when it subscribed, unless that has
    // happened already.
    void deliverReplay(quint64 id) {
        const auto it = listeners.find(id);
        if (it == listeners.end() || !it->second.replay)
            return;
        // The replay is taken out before the call, so the queued timer and an event arriving
        // earlier cannot both deliver it.
        const AuthState replay = *std::exchange(it->second.replay, std::nullopt);
        deliver(id, replay);
    }

    void deliver(quint64 id, const AuthState& state) {
        const auto it = listeners.find(id);
        if (it == listeners.end())
            return;
        const Listener listener = it->second.listener; // may unsubscribe itself
        try {
            listener(state);
        } catch (const std::exception&) {
            // A listener's failure is its own; the others still get the event.
        }
    }

    // The storage pointer and key are copied into the coroutine, which can then finish writing or
    // removing even if the client is destroyed during the wait. An empty `value` removes the
    // entry.
    QCoro::Task<> store(std::optional<Session> value) {
        if (!options.persistSession)
            co_return;
        auto store = storage;
        const QString key = storageKey;
        try {
            if (value)
                co_await store->setItem(key, QByteArray::fromStdString(value->toJson().dump()));
            else
                co_await store->removeItem(key);
        } catch (const std::exception&) {
            // The session stays usable for this run even when it could not be kept.
        }
    }

    // Replaces the session from a sign-in, sign-out or user change: stored first, then told.
    QCoro::Task<> apply(std::optional<Session> value, AuthChangeEvent event) {
        std::weak_ptr<int> life = alive;
        // Both the counter and the session change before the first suspension, so `currentSession`
        // shows the new state at once and a refresh in flight can tell that its answer is
        // outdated.
        ++generation;
        session = value;
        co_await store(value);
        if (life.expired())
            co_return;
        emitState(event);
    }

    QCoro::Task<> signOutLocally() {
        // Without a session there is nothing to end, and no second SignedOut is sent.
        if (!session)
            co_return;
        co_await apply(std::nullopt, AuthChangeEvent::SignedOut);
    }

    // One refresh at a time; callers arriving meanwhile share its outcome.
    QCoro::Task<Session> refresh() {
        std::weak_ptr<int> life = alive;
        if (refreshing) {
            co_await refreshWaiters.wait();
            if (life.expired())
                throwGone();
            if (refreshError)
                std::rethrow_exception(refreshError);
            co_return copyOf(*refreshResult);
        }
        if (!session)
            throw AuthSessionMissingError();

        refreshing = true;
        refreshResult.reset();
        refreshError = nullptr;
        // Taken before the request goes out and compared once the answer is in. If a sign-in
        // raises the counter from 4 to 5 meanwhile, the renewed tokens are dropped. A refresh does
        // not raise it itself.
        const quint64 startGeneration = generation;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        const AuthApi call = api;
        Json body = Json::object();
        body["refresh_token"] = utf8(session->refreshToken);
        std::optional<Session> fresh;
        bool refused = false;
        try {
            const Json answer = co_await call.request(
                QByteArrayLiteral("POST"), QStringLiteral("/token"), query, std::move(body));
            if (life.expired())
                throwGone();
            fresh = parseSession(answer, nowSeconds());
        } catch (const AuthError& error) {
            // With the client gone, the error must leave directly, because recording it would
            // write to a destroyed member.
            if (life.expired())
                throw;
            refreshError = std::current_exception();
            // Only noted here, since a coroutine cannot suspend inside a catch block; the sign-out
            // follows after it.
            refused = isRefusal(error);
        } catch (...) {
            if (life.expired())
                throw;
            refreshError = std::current_exception();
        }
        const bool replaced = generation != startGeneration;
        if (replaced) {
            // A sign-in or sign-out replaced the session while this ran: the answer belongs to
            // a session that is gone. Callers get the one that holds now, or none.
            fresh = session;
            refreshError = session ? nullptr : std::make_exception_ptr(AuthSessionMissingError());
        } else if (fresh) {
            session = fresh;
            // The new refresh token is written before listeners hear of it, so a listener that
            // reads storage finds the renewed session unless the write failed.
            co_await store(fresh);
            if (life.expired())
                throwGone();
            emitState(AuthChangeEvent::TokenRefreshed);
        } else if (refused) {
            // The refresh token is dead: nothing can renew this session any more.
            co_await apply(std::nullopt, AuthChangeEvent::SignedOut);
            if (life.expired())
                std::rethrow_exception(refreshError);
        }
        refreshResult = fresh;
        refreshing = false;
        refreshWaiters.resumeAll();
        if (refreshError)
            std::rethrow_exception(refreshError);
        co_return copyOf(*refreshResult);
    }

    QCoro::Task<> refreshInBackground() {
        try {
            co_await refresh();
        } catch (...) {
            // Kept or signed out inside refresh(); the next tick or request tries again.
        }
    }

    // A stored session is shown at once; this confirms it with the server afterwards.
    QCoro::Task<> verifyStoredSession() {
        std::weak_ptr<int> life = alive;
        if (!session)
            co_return;
        // Renewing already shows whether the server still honours the session, so no separate user
        // request is made for a token about to expire.
        if (withinMargin(*session)) {
            co_await refreshInBackground();
            co_return;
        }
        const quint64 startGeneration = generation;
        const AuthApi call = api;
        std::optional<User> user;
        bool rejected = false;
        try {
            const Json answer =
                co_await call.request(QByteArrayLiteral("GET"), QStringLiteral("/user"), {},
                                      std::nullopt, session->accessToken);
            user = User::fromJson(answer);
        } catch (const AuthRetryableError&) {
            // Offline: keep the stored session; the ticker tries again.
        } catch (const AuthError&) {
            rejected = true;
        } catch (const std::invalid_argument&) {
        }
        // The answer is used only if the session it was asked for still holds. A sign-in or
        // sign-out during the request has raised `generation`, and its result must not receive the
        // earlier user.
        if (life.expired() || generation != startGeneration || !session)
            co_return;
        if (user) {
            session->user = *user;
            co_await store(session);
        } else if (rejected) {
            // The token is not accepted any more; a refresh decides whether the session lives.
            co_await refreshInBackground();
        }
    }

    void onTick() {
        if (!session || refreshing)
            return;
        // Integer division counts the whole ticks left. With a tick of 30,000 ms and a threshold
        // of 3, 119,999 ms left gives 3 and starts a refresh, while 120,000 ms gives 4 and waits.
        // The check for a positive tick also guards the division.
        const qint64 left = session->expiresAt * 1000 - nowMs();
        const qint64 tick = options.tickInterval.count();
        if (tick > 0 && left / tick <= options.tickThreshold)
            refreshInBackground();
    }
};

// ---------------------------------------------------------------------------------------------

AuthClient::AuthClient(QUrl authUrl, QByteArray apiKey, std::shared_ptr<HttpClient> http,
                       std::shared_ptr<SessionStorage> storage, AuthOptions options,
                       QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(std::move(authUrl), std::move(apiKey), std::move(http),
                                  std::move(storage), std::move(options))) {
    // The ticker is only set up here; it first runs once `startAutoRefresh` is called, directly or
    // from `initialize`.
    d->ticker.setInterval(d->options.tickInterval);
    connect(&d->ticker, &QTimer::timeout, this, [this] { d->onTick(); });
}

AuthClient::~AuthClient() = default;

QCoro::Task<> AuthClient::initialize() {
    if (d->initialized)
        co_return;
    std::weak_ptr<int> life = d->alive;
    if (d->initializing) {
        co_await d->initWaiters.wait();
        co_return;
    }
    d->initializing = true;

    std::optional<QByteArray> stored;
    if (d->options.persistSession) {
        auto storage = d->storage;
        try {
            stored = co_await storage->getItem(d->storageKey);
        } catch (const std::exception&) {
        }
        if (life.expired())
            co_return;
    }
    // A sign-in that set a session while storage was being read wins over the stored one.
    if (stored && !d->session) {
        // Broken text yields a discarded value, which is not an object, so `Session::fromJson`
        // rejects it the same way as a session with missing fields.
        const Json json = Json::parse(stored->constBegin(), stored->constEnd(), nullptr, false);
        bool unreadable = false;
        try {
            d->session = Session::fromJson(json, d->nowSeconds());
        } catch (const std::invalid_argument&) {
            unreadable = true;
        }
        if (unreadable) {
            // Leftovers of another version or a broken write: start signed out, forget them.
            co_await d->store(std::nullopt);
            if (life.expired())
                co_return;
        }
    }

    // Generation 0 means that no sign-in or sign-out has come through `apply`, so the session can
    // only be the stored one and still needs confirming.
    const bool fromStorage = d->session.has_value() && d->generation == 0;
    // Both flags change before listeners and waiters run, so one that calls `validSession` goes
    // straight on instead of waiting for an initialization that is in turn waiting for it.
    d->initialized = true;
    d->initializing = false;
    d->emitState(AuthChangeEvent::InitialSession);
    d->initWaiters.resumeAll();
    if (life.expired())
        co_return;
    if (d->options.autoRefreshToken)
        startAutoRefresh();
    if (fromStorage)
        d->verifyStoredSession(); // not awaited: start-up never waits for the network
}

bool AuthClient::isInitialized() const {
    return d->initialized;
}

std::optional<Session> AuthClient::currentSession() const {
    return d->session;
}

std::optional<User> AuthClient::currentUser() const {
    if (!d->session)
        return std::nullopt;
    return d->session->user;
}

QCoro::Task<Session> AuthClient::signInWithPassword(QString email, QString password) {
    std::weak_ptr<int> life = d->alive;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    Json body = Json::object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    body["gotrue_meta_security"] = Json::object();
    const Json answer = co_await d->api.request(QByteArrayLiteral("POST"), QStringLiteral("/token"),
                                                query, std::move(body));
    if (life.expired())
        throwGone();
    Session session = parseSession(answer, d->nowSeconds());
    co_await d->apply(session, AuthChangeEvent::SignedIn);
    co_return session;
}

QCoro::Task<AuthResponse> AuthClient::signUp(QString email, QString password, Json data) {
    std::weak_ptr<int> life = d->alive;
    // Outside the PKCE flow both stay null and are sent that way.
    Json challenge = nullptr;
    Json method = nullptr;
    const QString verifierKey = d->storageKey + QStringLiteral("-code-verifier");
    if (d->options.flowType == AuthFlowType::Pkce) {
        const QByteArray verifier = randomVerifier();
        auto storage = d->storage;
        // Unlike a session, the verifier cannot be done without: a storage error here reaches the
        // caller before any account is requested, because the later code exchange needs this
        // value.
        co_await storage->setItem(verifierKey, verifier);
        if (life.expired())
            throwGone();
        challenge = utf8(challengeOf(verifier));
        method = "s256";
    }
    if (!data.is_object())
        data = Json::object();
    Json body = Json::object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    body["data"] = data;
    body["gotrue_meta_security"] = Json::object();
    body["code_challenge"] = challenge;
    body["code_challenge_method"] = method;
    const Json answer = co_await d->api.request(QByteArrayLiteral("POST"),
                                                QStringLiteral("/signup"), {}, std::move(body));
    if (life.expired())
        throwGone();

    AuthResponse response;
    // Tokens in the answer mean that the user is signed in at once, so the verifier is no longer
    // needed. Without them it stays in storage for `exchangeCodeForSession`, and the response
    // carries a user but no session.
    if (answer.is_object() && answer.contains("access_token")) {
        Session session = parseSession(answer, d->nowSeconds());
        response.session = session;
        response.user = session.user;
        auto storage = d->storage;
        co_await storage->removeItem(verifierKey);
        if (life.expired())
            throwGone();
        co_await d->apply(session, AuthChangeEvent::SignedIn);
        co_return response;
    }
    try {
        // The user may be wrapped in a `user` field or be the answer itself; both forms are
        // accepted.
        response.user = User::fromJson(
            answer.is_object() && answer.contains("user") ? answer.at("user") : answer);
    } catch (const std::invalid_argument&) {
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    }
    co_return response;
}

QCoro::Task<> AuthClient::signOut(SignOutScope scope) {
    std::weak_ptr<int> life = d->alive;
    // Copied before the local sign-out clears it, since its access token must still authorise the
    // request to the server.
    const std::optional<Session> session = d->session;
    // The local session ends first, so signing out works on this device even when the server
    // cannot be reached. With `Others` it is kept.
    if (scope != SignOutScope::Others) {
        co_await d->signOutLocally();
        if (life.expired())
            co_return;
    }
    if (!session)
        co_return;

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("scope"), scope == SignOutScope::Global  ? "global"
                                                : scope == SignOutScope::Local ? "local"
                                                                               : "others");
    try {
        co_await d->api.request(QByteArrayLiteral("POST"), QStringLiteral("/logout"), query,
                                std::nullopt, session->accessToken);
    } catch (const AuthRetryableError&) {
        // The server may still hold the session, so the caller is told; for scopes other than
        // `Others` the local session has already ended.
        throw;
    } catch (const AuthError& error) {
        // Already signed out at the server (token expired, session gone, user deleted).
        const int status = error.status();
        if (status == 401 || status == 403 || status == 404 ||
            error.code() == QLatin1String("session_not_found"))
            co_return;
        throw;
    }
}

QCoro::Task<Session> AuthClient::exchangeCodeForSession(QString authCode) {
    std::weak_ptr<int> life = d->alive;
    const QString verifierKey = d->storageKey + QStringLiteral("-code-verifier");
    auto storage = d->storage;
    const std::optional<QByteArray> verifier = co_await storage->getItem(verifierKey);
    if (life.expired())
        throwGone();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    Json body = Json::object();
    body["auth_code"] = utf8(authCode);
    // With no verifier in storage, an empty one is sent and the server decides on the exchange.
    body["code_verifier"] = utf8(verifier.value_or(QByteArray()));
    const Json answer = co_await d->api.request(QByteArrayLiteral("POST"), QStringLiteral("/token"),
                                                query, std::move(body));
    if (life.expired())
        throwGone();
    Session session = parseSession(answer, d->nowSeconds());
    // Removed only after a usable session came back, so a failed exchange leaves the verifier
    // available for another attempt.
    co_await storage->removeItem(verifierKey);
    if (life.expired())
        throwGone();
    co_await d->apply(session, AuthChangeEvent::SignedIn);
    co_return session;
}

QCoro::Task<User> AuthClient::getUser() {
    std::weak_ptr<int> life = d->alive;
    const std::optional<Session> session = co_await validSession();
    if (life.expired())
        throwGone();
    if (!session)
        throw AuthSessionMissingError();
    try {
        const Json answer =
            co_await d->api.request(QByteArrayLiteral("GET"), QStringLiteral("/user"), {},
                                    std::nullopt, session->accessToken);
        // The fetched user goes to the caller only; the current session keeps the user it has.
        co_return User::fromJson(answer);
    } catch (const AuthError& error) {
        // Only this code falls through to the local sign-out below, which has to sit outside the
        // handler because a coroutine cannot suspend in one. Other errors say nothing certain
        // about the session and are passed on.
        if (error.code() != QLatin1String("session_not_found") || life.expired())
            throw;
    } catch (const std::invalid_argument&) {
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    }
    // Signed out elsewhere.
    co_await d->signOutLocally();
    throw AuthSessionMissingError();
}

QCoro::Task<User> AuthClient::updateUser(Json attributes) {
    std::weak_ptr<int> life = d->alive;
    const std::optional<Session> session = co_await validSession();
    if (life.expired())
        throwGone();
    if (!session)
        throw AuthSessionMissingError();
    const Json answer = co_await d->api.request(QByteArrayLiteral("PUT"), QStringLiteral("/user"),
                                                {}, std::move(attributes), session->accessToken);
    if (life.expired())
        throwGone();
    User user;
    try {
        user = User::fromJson(answer);
    } catch (const std::invalid_argument&) {
        throw AuthError(QStringLiteral("Auth session or user missing"), 500);
    }
    // Someone else may have signed in while the request ran; the answer is then returned but not
    // written into that person's session. The copy starts from the current session, so tokens
    // renewed meanwhile are kept.
    if (d->session && d->session->user.id == user.id) {
        Session updated = *d->session;
        updated.user = user;
        co_await d->apply(updated, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

// Refreshes even when the token is far from expiry, and throws `AuthSessionMissingError` when
// nobody is signed in.
QCoro::Task<Session> AuthClient::refreshSession() {
    co_return co_await d->refresh();
}

QCoro::Task<std::optional<Session>> AuthClient::validSession() {
    std::weak_ptr<int> life = d->alive;
    if (!d->initialized) {
        co_await initialize();
        if (life.expired())
            throwGone();
    }
    // The usual way out: no session, or a token with enough time left, needs no request. Being
    // signed out is a result here, not an error.
    if (!d->session || !d->withinMargin(*d->session))
        co_return copyOf(d->session);
    try {
        co_await d->refresh();
    } catch (const std::exception&) {
        // Unreachable server: the old token may still be good, and if not, the backend says
        // so. A refused refresh token has ended the session already.
    }
    if (life.expired())
        throwGone();
    // Whatever is current now: a sign-out during the refresh wins over its result.
    co_return copyOf(d->session);
}

QCoro::Task<QByteArray> AuthClient::bearerToken() {
    std::weak_ptr<int> life = d->alive;
    const std::optional<Session> session = co_await validSession();
    if (life.expired())
        throwGone();
    // Signed-out callers get the API key, so a request always has a bearer to send.
    co_return session ? session->accessToken : copyOf(d->apiKey);
}

AuthSubscription AuthClient::onAuthStateChange(Listener listener) {
    const quint64 id = d->nextListenerId++;
    // The entry remembers the event that was the latest at this moment. Before the first event
    // there is none, and the listener simply begins with the next one.
    d->listeners[id] = Private::Entry{std::move(listener), d->latest};
    // Delivered from the event loop, so the callback does not run before the caller holds its
    // subscription. Ending that subscription first cancels the replay, since the id is then no
    // longer found.
    if (d->latest)
        QTimer::singleShot(0, this, [this, id] { d->deliverReplay(id); });
    return AuthSubscription(this, id);
}

std::optional<AuthState> AuthClient::latestState() const {
    return d->latest;
}

void AuthClient::startAutoRefresh() {
    // Starting an active ticker again would restart its interval, and frequent calls could keep
    // postponing the tick.
    if (!d->ticker.isActive())
        d->ticker.start();
    // Checks at once, so a token already close to expiry does not wait a full interval.
    d->onTick();
}

void AuthClient::stopAutoRefresh() {
    // Stops further ticks only; a refresh already under way runs to its end, and `validSession`
    // still renews on demand.
    d->ticker.stop();
}

const QUrl& AuthClient::authUrl() const {
    return d->authUrl;
}
const QByteArray& AuthClient::apiKey() const {
    return d->apiKey;
}
const QString& AuthClient::storageKey() const {
    return d->storageKey;
}

void AuthClient::removeListener(quint64 id) {
    d->listeners.erase(id);
}

} // namespace zestrel::supabase

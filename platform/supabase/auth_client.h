#pragma once

#include "http_client.h"
#include "session_storage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace zestrel::supabase {

// An account as the auth service returns it. The typed fields are the ones callers read;
// `raw` keeps the whole object, unknown fields included.
struct User {
    QString id;
    QString aud;
    QString role;
    QString email;
    QString phone;
    QString createdAt;
    QString updatedAt;
    QString emailConfirmedAt; // empty when not confirmed
    QString lastSignInAt;
    nlohmann::ordered_json appMetadata = nlohmann::ordered_json::object();
    nlohmann::ordered_json userMetadata = nlohmann::ordered_json::object();
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    // Throws std::invalid_argument when `id` is missing.
    static User fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const { return raw; }
};

struct Session {
    QByteArray accessToken;
    QByteArray refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0; // seconds, as issued
    qint64 expiresAt = 0; // Unix seconds
    User user;

    // A session needs access_token, refresh_token, a non-zero expires_in and a user; throws
    // std::invalid_argument otherwise. A missing expires_at is computed from `nowSeconds`.
    static Session fromJson(const nlohmann::ordered_json& json, qint64 nowSeconds);
    nlohmann::ordered_json toJson() const;

    // Seconds left until the access token expires (negative once expired).
    qint64 secondsLeft(qint64 nowSeconds) const { return expiresAt - nowSeconds; }
};

enum class AuthChangeEvent {
    InitialSession,
    SignedIn,
    SignedOut,
    TokenRefreshed,
    UserUpdated,
    PasswordRecovery,
    MfaChallengeVerified,
};

// "INITIAL_SESSION", "SIGNED_IN", …
QString toString(AuthChangeEvent event);

// One auth state event and the session that is current after it (none when signed out).
struct AuthState {
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<Session> session;
};

// Result of a sign-up: a session when the server signs the user in at once, otherwise only
// the user (the server waits for an e-mail confirmation).
struct AuthResponse {
    std::optional<Session> session;
    std::optional<User> user;
};

enum class SignOutScope { Global, Local, Others };
enum class AuthFlowType { Implicit, Pkce };

using Clock = std::function<qint64()>; // milliseconds since the Unix epoch

struct AuthOptions {
    AuthFlowType flowType = AuthFlowType::Pkce;
    bool autoRefreshToken = true;
    bool persistSession = true;
    // Key of the session in the storage; empty: "sb-<first label of the host>-auth-token".
    QString storageKey;
    std::chrono::milliseconds tickInterval{30000};
    int tickThreshold = 3; // refresh when fewer than this many ticks are left
    std::chrono::milliseconds expiryMargin{90000};
    Clock clock; // empty: the system clock
};

class AuthClient;

// Ends a listener's registration when destroyed (or on unsubscribe()). Move-only.
class AuthSubscription {
public:
    AuthSubscription() = default;
    AuthSubscription(AuthSubscription&& other) noexcept;
    AuthSubscription& operator=(AuthSubscription&& other) noexcept;
    AuthSubscription(const AuthSubscription&) = delete;
    AuthSubscription& operator=(const AuthSubscription&) = delete;
    ~AuthSubscription();

    void unsubscribe();
    bool isActive() const;

private:
    friend class AuthClient;
    AuthSubscription(AuthClient* client, quint64 id);

    QPointer<AuthClient> client_;
    quint64 id_ = 0;
};

// The auth half of the backend client: sessions, their storage and refresh, and the auth state
// events. Lives on the GUI thread; every operation is a coroutine that never blocks it.
class AuthClient : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const AuthState&)>;

    // `authUrl` is "<base>/auth/v1".
    AuthClient(QUrl authUrl, QByteArray apiKey, std::shared_ptr<HttpClient> http,
               std::shared_ptr<SessionStorage> storage, AuthOptions options = {},
               QObject* parent = nullptr);
    ~AuthClient() override;

    // Loads the stored session without touching the network, emits INITIAL_SESSION (with that
    // session or none) and returns; checking or refreshing the session against the server then
    // runs in the background. A later call returns at once.
    QCoro::Task<> initialize();
    bool isInitialized() const;

    std::optional<Session> currentSession() const;
    std::optional<User> currentUser() const;

    // Emits SIGNED_IN. Throws AuthError (e.g. code "invalid_credentials") or AuthRetryableError.
    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // `data` becomes the user metadata. Emits SIGNED_IN only when a session comes back.
    QCoro::Task<AuthResponse>
    signUp(QString email, QString password,
           nlohmann::ordered_json data = nlohmann::ordered_json::object());
    // Ends the session locally first (storage cleared, SIGNED_OUT emitted), then tells the
    // server; refusals with 401, 403 or 404 are ignored, other failures are thrown after the
    // local sign-out. Scope Others keeps the local session and emits nothing.
    QCoro::Task<> signOut(SignOutScope scope = SignOutScope::Global);
    // Exchanges the code of a confirmation link (PKCE flow) for a session; emits SIGNED_IN.
    QCoro::Task<Session> exchangeCodeForSession(QString authCode);

    // Asks the server for the current user (throws AuthSessionMissingError without session).
    QCoro::Task<User> getUser();
    // PUT /user with e.g. {"data": {...}}; emits USER_UPDATED.
    QCoro::Task<User> updateUser(nlohmann::ordered_json attributes);
    // Refreshes now (shares a refresh already in flight); emits TOKEN_REFRESHED.
    QCoro::Task<Session> refreshSession();

    // The current session, refreshed first when its token is within the expiry margin. A refresh
    // that cannot reach the server keeps the old session; a refused refresh token signs out.
    QCoro::Task<std::optional<Session>> validSession();
    // Bearer for REST, storage and functions: the valid session's access token, else the API key.
    QCoro::Task<QByteArray> bearerToken();

    // Registers a listener. It first receives the most recent event (from the event loop, never
    // inside this call), then every later one; a listener registered before initialize() has
    // finished gets INITIAL_SESSION as its first event.
    [[nodiscard]] AuthSubscription onAuthStateChange(Listener listener);
    std::optional<AuthState> latestState() const;

    // The ticker that refreshes shortly before expiry; runs from initialize() when enabled.
    void startAutoRefresh();
    void stopAutoRefresh();

    const QUrl& authUrl() const;
    const QByteArray& apiKey() const;
    const QString& storageKey() const;

private:
    friend class AuthSubscription;
    void removeListener(quint64 id);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zestrel::supabase

/*
 * Answers the auth requests for sign-up, tokens, the user's own record and logout. handle() is the
 * way in: it has route() choose a handler by path and method, and turns what a handler throws into
 * an error response. Sign-up without confirmation and both token grants end in sessionResponse(),
 * which adds an access token to the session and refresh token that SessionStore produced. Requests
 * about an existing session go through authenticate() first. Users and sessions live in the
 * database, while the attempt limits and the session gate are optional and come with the settings.
 */
#include "auth/auth_service.h"

#include "auth/attempt_limits.h"
#include "auth/auth_error.h"
#include "auth/credential_rules.h"
#include "auth/json_body.h"
#include "auth/user_json.h"
#include "core/session_gate.h"

#include <QDate>
#include <QDateTime>
#include <QtDebug>
#include <stdexcept>

namespace zestrel::backend {

namespace {

using OrderedJson = nlohmann::ordered_json;

const QByteArray apiVersionHeader = "X-Supabase-Api-Version";
const QByteArray apiVersion = "2024-01-01";

// Clients that send a version date from 2024-01-01 on get the {code, message} error shape.
bool wantsVersionedErrors(const ApiRequest& request) {
    // A missing or unreadable header gives an invalid date and so the older error form; 2023-12-31
    // does too, while 2024-01-01 gets the new one.
    const QDate date = QDate::fromString(
        QString::fromLatin1(request.header("x-supabase-api-version").trimmed()), Qt::ISODate);
    return date.isValid() && date >= QDate(2024, 1, 1);
}

ApiResponse jsonResponse(const OrderedJson& body) {
    return ApiResponse::json(200, QByteArray::fromStdString(body.dump()));
}

// Unknown accounts and wrong passwords share this one answer, so it does not tell which of the two
// was the case.
AuthError invalidCredentials() {
    return AuthError(400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
}

AuthError overRateLimit() {
    return AuthError(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));
}

// The text is fixed; the details go to the log and not to the client.
AuthError unexpectedFailure() {
    return AuthError(
        500, "unexpected_failure",
        QStringLiteral("Unexpected failure, please check server logs for more information"));
}

const OrderedJson emailAppMetadata = {{"provider", "email"},
                                      {"providers", OrderedJson::array({"email"})}};

// Runs while settings_ is being initialised, so bad settings stop construction before a token
// helper sees the secret. A reuse interval of 0 is accepted, a lifetime of 0 is not.
const AuthSettings& checked(const AuthSettings& settings) {
    if (settings.jwtSecret.isEmpty())
        throw std::invalid_argument("auth: the JWT secret is empty");
    if (settings.accessTokenLifetimeSeconds <= 0)
        throw std::invalid_argument("auth: the access-token lifetime must be positive");
    if (settings.refreshTokenReuseIntervalSeconds < 0)
        throw std::invalid_argument("auth: the refresh-token reuse interval is negative");
    return settings;
}

} // namespace

// Both token helpers are built from settings_, not from the moved-from-or-copied parameter, so
// settings_ has to be declared before them in the class.
AuthService::AuthService(AuthSettings settings)
    : settings_(checked(settings))
    , accessTokens_(settings_.jwtSecret, settings_.issuer, settings_.accessTokenLifetimeSeconds)
    , refreshTokens_(settings_.jwtSecret) {}

qint64 AuthService::nowSeconds() const {
    return settings_.clock ? settings_.clock() : QDateTime::currentSecsSinceEpoch();
}

ApiResponse AuthService::handle(const ApiRequest& request, PgConnection& db) const {
    // Worked out before the try block, because the catch branches need it to pick the error
    // format.
    const bool versioned = wantsVersionedErrors(request);
    ApiResponse response;
    try {
        // AuthError is a std::runtime_error, so its handler has to stand before the one for
        // std::exception; otherwise expected failures would be answered as 500.
        response = route(request, db);
    } catch (const AuthError& e) {
        response = e.toResponse(versioned);
    } catch (const PgError& e) {
        qWarning("auth: database failure %s: %s", e.sqlState().constData(),
                 qUtf8Printable(e.message()));
        response = unexpectedFailure().toResponse(versioned);
    } catch (const std::exception& e) {
        qWarning("auth: %s", e.what());
        response = unexpectedFailure().toResponse(versioned);
    }
    // Added to successes and failures alike.
    if (versioned)
        response.headers.append({apiVersionHeader, apiVersion});
    return response;
}

ApiResponse AuthService::route(const ApiRequest& request, PgConnection& db) const {
    struct Endpoint {
        QString path;
        QByteArray method;
        ApiResponse (AuthService::*handler)(const ApiRequest&, PgConnection&) const;
    };
    static const Endpoint endpoints[] = {
        {QStringLiteral("/signup"), "POST", &AuthService::signUp},
        {QStringLiteral("/token"), "POST", &AuthService::token},
        {QStringLiteral("/user"), "GET", &AuthService::getUser},
        {QStringLiteral("/user"), "PUT", &AuthService::updateUser},
        {QStringLiteral("/logout"), "POST", &AuthService::logout},
    };
    // Collects the methods of entries whose path matches but whose method does not. DELETE on
    // /user gathers GET and PUT and ends in a 405 that names both; a path that matches no entry
    // leaves the list empty and ends in a 404. Paths are compared whole, so /user/ is not /user.
    QByteArrayList allowed;
    for (const Endpoint& endpoint : endpoints) {
        if (endpoint.path != request.path)
            continue;
        if (endpoint.method != request.method) {
            allowed << endpoint.method;
            continue;
        }
        return (this->*endpoint.handler)(request, db);
    }
    if (allowed.isEmpty())
        throw AuthError(404, "not_found", QStringLiteral("Not Found"));
    throw AuthError(
        405, "method_not_allowed",
        QStringLiteral("Method not allowed; use %1").arg(QString::fromLatin1(allowed.join(", "))));
}

ApiResponse AuthService::signUp(const ApiRequest& request, PgConnection& db) const {
    const JsonBody body = JsonBody::parse(request.body);
    const auto emailField = body.string("email");
    const auto password = body.string("password");
    const OrderedJson data = body.object("data").value_or(OrderedJson::object());
    checkPkceParameters(body.string("code_challenge"), body.string("code_challenge_method"));
    if (!emailField || emailField->trimmed().isEmpty())
        throw AuthError(400, "validation_failed",
                        QStringLiteral("To signup, please provide your email"));
    if (!password || password->isEmpty())
        throw AuthError(400, "validation_failed",
                        QStringLiteral("Signup requires a valid password"));
    checkNewPassword(*password);
    const QString email = normalisedEmail(*emailField);
    // Taken after the body checks, so a malformed request uses up none of the address's allowance.
    // From here on the attempt counts, even if the account turns out to exist.
    if (settings_.limits && !settings_.limits->signUpsPerAddress.take(request.peer))
        throw overRateLimit();

    // Created is a new account, Decoy an address that already has a confirmed one, and Resent an
    // address whose account still waits for confirmation. Decoy carries no user id.
    enum class Outcome { Created, Decoy, Resent };
    struct Result {
        Outcome outcome;
        QString userId;
    };
    UserStore users(db);
    const bool confirmMode = settings_.confirmEmail;
    const Result result = inTransaction(db, [&]() -> Result {
        // The lock comes before the lookup, so that the check for an existing account and the
        // insert that relies on it belong together for one address.
        users.lockEmail(email);
        if (const auto existing = users.byEmail(email)) {
            // Without confirmation the client is told that the account exists. With it, a
            // confirmed account is answered by a made-up user instead, and nothing is written.
            if (!confirmMode)
                throw AuthError(422, "user_already_exists",
                                QStringLiteral("User already registered"));
            if (existing->isConfirmed())
                return {Outcome::Decoy, {}};
            // Only the sending is noted: the password and data of this request are not stored over
            // those of the waiting account.
            users.markConfirmationSent(existing->id);
            return {Outcome::Resent, existing->id};
        }
        // The app's triggers on auth.users run inside these statements; if one fails, the
        // sign-up fails as a whole.
        try {
            // When no confirmation is wanted, the user is confirmed in the same transaction as the
            // insert, so the two succeed or fail together.
            const QString id = users.insert(email, *password, data, emailAppMetadata, confirmMode);
            if (!confirmMode)
                users.confirm(id);
            return {Outcome::Created, id};
        } catch (const PgError& e) {
            qWarning("auth: sign-up failed in the database %s: %s", e.sqlState().constData(),
                     qUtf8Printable(e.message()));
            // Thrown from inside the lambda, so the transaction ends with a failure, and as an
            // AuthError, so handle() passes on this message instead of its general one.
            throw AuthError(500, "unexpected_failure",
                            QStringLiteral("Database error saving new user"));
        }
    });

    // Has to come before the lookup by id, as a decoy has none. The time is passed in
    // microseconds: 1700000000000 ms becomes 1700000000000000.
    if (result.outcome == Outcome::Decoy)
        return jsonResponse(decoyUserJson(email, QDateTime::currentMSecsSinceEpoch() * 1000));
    // New and still unconfirmed accounts get the same kind of answer, the user without any tokens.
    // The record is read again because the transaction handed out only its id.
    if (confirmMode) {
        const auto user = users.byId(result.userId);
        if (!user)
            throw unexpectedFailure();
        return jsonResponse(userJson(*user));
    }
    // A transaction of its own, after the one that stored the account: if starting the session
    // fails, the account remains and its owner can sign in with the password.
    const auto issued = inTransaction(db, [&] {
        users.recordSignIn(result.userId);
        return SessionStore(db, refreshTokens_).start(result.userId);
    });
    return sessionResponse(db, issued.session, issued.refreshToken);
}

// The grant type is read from the query, not from the body. Any value but the two known ones is
// refused in the OAuth error form.
ApiResponse AuthService::token(const ApiRequest& request, PgConnection& db) const {
    const QString grantType = request.queryValue(QStringLiteral("grant_type"));
    if (grantType == QStringLiteral("password"))
        return passwordGrant(request, db);
    if (grantType == QStringLiteral("refresh_token"))
        return refreshGrant(request, db);
    throw AuthError::oauth(400, "unsupported_grant_type",
                           QStringLiteral("grant_type must be password or refresh_token"));
}

ApiResponse AuthService::passwordGrant(const ApiRequest& request, PgConnection& db) const {
    const JsonBody body = JsonBody::parse(request.body);
    const auto email = body.string("email");
    // A missing password is tried as an empty one, so it takes the path of a wrong password and
    // not that of a malformed request.
    const QString password = body.string("password").value_or(QString());
    if (!email || email->trimmed().isEmpty())
        throw AuthError(400, "validation_failed", QStringLiteral("missing email or phone"));
    // The limiter and the lookup use the same trimmed, lower-case form, so other capitals or added
    // spaces do not open a fresh bucket for the account.
    const QString account = email->trimmed().toLower();
    // allows() only looks; tokens are spent further down, on failure, so successful sign-ins cost
    // nothing. With the default limits, ten quick failures empty an account's bucket, and the
    // eleventh try gets a 429 even with the right password until a minute has given one token
    // back.
    AuthLimits* limits = settings_.limits;
    // Refused before the password is even compared, right or wrong.
    if (limits && (!limits->failedSignInsPerAccount.allows(account) ||
                   !limits->failedSignInsPerAddress.allows(request.peer)))
        throw overRateLimit();
    UserStore users(db);
    // Run even for a password that cannot be right, so its answer takes as long as any other.
    const auto user = users.byEmailAndPassword(account, password);
    // bcrypt uses only the first 72 bytes, so a longer password could match by its beginning
    // alone. It is refused as wrong even if the query found a user.
    if (!user || exceedsBcryptLimit(password)) {
        if (limits) {
            limits->failedSignInsPerAccount.count(account);
            limits->failedSignInsPerAddress.count(request.peer);
        }
        throw invalidCredentials();
    }
    // Comes after the password check, so only someone with the right password learns that the
    // address is unconfirmed. It does not count as a failed attempt.
    if (!user->isConfirmed())
        throw AuthError(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
    // One transaction, so a sign-in is not recorded without its session, nor a session started
    // without the record.
    const auto issued = inTransaction(db, [&] {
        users.recordSignIn(user->id);
        return SessionStore(db, refreshTokens_).start(user->id);
    });
    return sessionResponse(db, issued.session, issued.refreshToken);
}

ApiResponse AuthService::refreshGrant(const ApiRequest& request, PgConnection& db) const {
    const JsonBody body = JsonBody::parse(request.body);
    const auto token = body.string("refresh_token");
    if (!token || token->isEmpty())
        throw AuthError::oauth(400, "invalid_request", QStringLiteral("refresh_token required"));
    SessionStore sessions(db, refreshTokens_);
    const auto refreshed =
        sessions.refresh(token->toUtf8(), settings_.refreshTokenReuseIntervalSeconds);
    switch (refreshed.outcome) {
    case SessionStore::RefreshOutcome::Issued:
        return sessionResponse(db, refreshed.issued.session, refreshed.issued.refreshToken);
    // Leaves the switch for the throw below it, which answers an unknown token.
    case SessionStore::RefreshOutcome::NotFound:
        break;
    case SessionStore::RefreshOutcome::AlreadyUsed:
        // The gate is told before the throw ends the request. This relies on refresh() filling in
        // the session for this outcome too, since the user's id is read from it.
        if (settings_.sessions)
            settings_.sessions->ended(refreshed.issued.session.userId);
        throw AuthError(400, "refresh_token_already_used",
                        QStringLiteral("Invalid Refresh Token: Already Used"));
    case SessionStore::RefreshOutcome::SessionExpired:
        throw AuthError(400, "session_expired",
                        QStringLiteral("Invalid Refresh Token: Session Expired"));
    }
    throw AuthError(400, "refresh_token_not_found",
                    QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
}

// Goes from cheap to costly: the token is checked without the database, then the user is loaded,
// then the session. The session is looked up by its own id together with the user's, so both
// claims have to fit one record.
AuthService::Caller AuthService::authenticate(const ApiRequest& request, PgConnection& db) const {
    const auto bearer = accessTokens_.verify(request.header("authorization"), nowSeconds());
    auto user = UserStore(db).byId(bearer.userId);
    if (!user)
        throw AuthError(403, "user_not_found",
                        QStringLiteral("User from sub claim in JWT does not exist"));
    // Checked on every call: signing out must end a token's use here before it expires.
    auto session = SessionStore(db, refreshTokens_).find(bearer.sessionId, bearer.userId);
    if (!session)
        throw AuthError(403, "session_not_found",
                        QStringLiteral("Session from session_id claim in JWT does not exist"));
    return {std::move(*user), std::move(*session)};
}

ApiResponse AuthService::getUser(const ApiRequest& request, PgConnection& db) const {
    return jsonResponse(userJson(authenticate(request, db).user));
}

ApiResponse AuthService::updateUser(const ApiRequest& request, PgConnection& db) const {
    const Caller caller = authenticate(request, db);
    const JsonBody body = JsonBody::parse(request.body);
    const auto data = body.object("data");
    const auto password = body.string("password");
    const auto email = body.string("email");
    // An address that is blank, or equals the present one after trimming and lower-casing, is let
    // through, so a client may send the unchanged address along with other changes.
    if (email && !email->trimmed().isEmpty() && email->trimmed().toLower() != caller.user.email)
        throw AuthError(422, "validation_failed",
                        QStringLiteral("Changing the email address is not supported"));
    // Checked before the transaction, so a refused password leaves the metadata as it was.
    if (password)
        checkNewPassword(*password);
    UserStore users(db);
    // Metadata and password change together or not at all. With neither in the body nothing is
    // written, and the answer is the user as stored.
    inTransaction(db, [&] {
        if (data)
            users.mergeUserMetadata(caller.user.id, *data);
        if (password)
            users.setPassword(caller.user.id, *password);
    });
    // Read again, because caller.user still holds the values from before the update. The user may
    // also have been deleted since authenticate().
    const auto user = users.byId(caller.user.id);
    if (!user)
        throw AuthError(403, "user_not_found",
                        QStringLiteral("User from sub claim in JWT does not exist"));
    return jsonResponse(userJson(*user));
}

ApiResponse AuthService::logout(const ApiRequest& request, PgConnection& db) const {
    const QString scopeText = request.queryValue(QStringLiteral("scope"));
    // No scope means global. The scope is checked ahead of the token, so an unknown one gets a 400
    // whoever is asking.
    SessionStore::Scope scope = SessionStore::Scope::Global;
    if (scopeText == QStringLiteral("local"))
        scope = SessionStore::Scope::Local;
    else if (scopeText == QStringLiteral("others"))
        scope = SessionStore::Scope::Others;
    else if (!scopeText.isEmpty() && scopeText != QStringLiteral("global"))
        throw AuthError(400, "validation_failed",
                        QStringLiteral("Unsupported logout scope; use global, local or others"));
    const Caller caller = authenticate(request, db);
    // The caller's own session is the reference point for local and others.
    SessionStore(db, refreshTokens_).end(caller.session, scope);
    // Told after the store has ended the sessions, and for each scope alike, with the user's id
    // and not a session's.
    if (settings_.sessions)
        settings_.sessions->ended(caller.user.id);
    return ApiResponse::empty(204);
}

ApiResponse AuthService::sessionResponse(PgConnection& db, const SessionRecord& session,
                                         const QByteArray& refreshToken) const {
    // Loaded afresh, so the answer includes what the sign-in just recorded. If the user has gone
    // in the meantime, the client gets the error for an unknown refresh token, even after a
    // password sign-in.
    const auto user = UserStore(db).byId(session.userId);
    if (!user)
        throw AuthError(400, "refresh_token_not_found",
                        QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    const qint64 now = nowSeconds();
    const auto access = accessTokens_.issue(*user, session, now);
    // The answer gives the access token's lifetime in seconds as well as its expiry time, next to
    // the refresh token.
    return jsonResponse(sessionJson(
        {access.token, accessTokens_.lifetimeSeconds(), access.expiresAt, refreshToken}, *user));
}

// No endpoint of route() leads here. False for an address without an account; otherwise the
// store's own answer.
bool AuthService::confirmEmail(PgConnection& db, const QString& email) const {
    const auto user = UserStore(db).byEmail(email.trimmed().toLower());
    return user && UserStore(db).confirm(user->id);
}

} // namespace zestrel::backend

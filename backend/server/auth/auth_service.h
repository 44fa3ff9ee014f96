#pragma once

#include "auth/access_tokens.h"
#include "auth/auth_settings.h"
#include "auth/refresh_token_codec.h"
#include "auth/session_store.h"
#include "auth/user_store.h"
#include "core/api_types.h"
#include "db/pg_connection.h"

namespace zestrel::backend {

// /auth/v1 for password clients: sign-up, sign-in, refresh, user, sign-out. Holds no state
// of its own beyond its settings, so worker threads may call it concurrently, each with its
// own superuser connection (it writes the auth schema directly).
class AuthService {
public:
    // Throws std::invalid_argument for an empty secret or a lifetime that is not positive.
    explicit AuthService(AuthSettings settings);

    // `request.path` is below "/auth/v1". Expected failures become 4xx error bodies; a 5xx
    // only means the database failed us.
    ApiResponse handle(const ApiRequest& request, PgConnection& db) const;

    // Marks the address confirmed, as following the confirmation mail would. False when no
    // user has it.
    bool confirmEmail(PgConnection& db, const QString& email) const;

    const AuthSettings& settings() const { return settings_; }

private:
    qint64 nowSeconds() const;
    ApiResponse route(const ApiRequest& request, PgConnection& db) const;
    ApiResponse signUp(const ApiRequest& request, PgConnection& db) const;
    ApiResponse token(const ApiRequest& request, PgConnection& db) const;
    ApiResponse passwordGrant(const ApiRequest& request, PgConnection& db) const;
    ApiResponse refreshGrant(const ApiRequest& request, PgConnection& db) const;
    ApiResponse getUser(const ApiRequest& request, PgConnection& db) const;
    ApiResponse updateUser(const ApiRequest& request, PgConnection& db) const;
    ApiResponse logout(const ApiRequest& request, PgConnection& db) const;

    struct Caller {
        UserRecord user;
        SessionRecord session;
    };
    // The user and live session behind the request's bearer token, or an AuthError.
    Caller authenticate(const ApiRequest& request, PgConnection& db) const;
    ApiResponse sessionResponse(PgConnection& db, const SessionRecord& session,
                                const QByteArray& refreshToken) const;

    AuthSettings settings_;
    AccessTokens accessTokens_;
    RefreshTokenCodec refreshTokens_;
};

} // namespace zestrel::backend

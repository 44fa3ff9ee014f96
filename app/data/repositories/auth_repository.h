#pragma once

#include "supabase/auth_client.h"

#include <functional>
#include <QCoroTask>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// Accounts: sign-in, registration, sign-out and the auth state events. Holds no state of its
// own; every call goes to the backend client. Catches nothing.
class AuthRepository {
public:
    explicit AuthRepository(supabase::SupabaseClient& client)
        : client_(&client) {}

    QCoro::Task<void> signIn(QString email, QString password) const;
    // The display name travels as user metadata; the backend copies it into the profile.
    QCoro::Task<void> signUp(QString email, QString password, QString displayName) const;
    QCoro::Task<void> signOut() const;

    // The listener first receives the most recent event, then every later one, until the
    // subscription ends.
    [[nodiscard]] supabase::AuthSubscription
    authStateChanges(std::function<void(const supabase::AuthState&)> listener) const;

private:
    supabase::SupabaseClient& client() const { return *client_; }

    supabase::SupabaseClient* client_;
};

} // namespace zestrel

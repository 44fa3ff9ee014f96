/*
 * Forwards each account call to the client's auth part and lets its exceptions reach whoever
 * awaits the task. The strings are taken by value so that they live in the coroutine itself and
 * stay valid while it is suspended.
 */
#include "data/repositories/auth_repository.h"

#include "data/models/json.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>

namespace zestrel {

QCoro::Task<void> AuthRepository::signIn(QString email, QString password) const {
    co_await client().auth().signInWithPassword(std::move(email), std::move(password));
}

QCoro::Task<void> AuthRepository::signUp(QString email, QString password,
                                         QString displayName) const {
    Json metadata = Json::object();
    metadata["display_name"] = displayName.toStdString();
    co_await client().auth().signUp(std::move(email), std::move(password), std::move(metadata));
}

QCoro::Task<void> AuthRepository::signOut() const {
    co_await client().auth().signOut();
}

// Not a coroutine: the listener is registered before this returns, and the caller must keep the
// subscription for as long as it wants events.
supabase::AuthSubscription
AuthRepository::authStateChanges(std::function<void(const supabase::AuthState&)> listener) const {
    return client().auth().onAuthStateChange(std::move(listener));
}

} // namespace zestrel

#pragma once

#include "db/pg_connection.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <QString>

namespace zestrel::backend {

// A row of auth.users; times in microseconds since the epoch.
struct UserRecord {
    QString id;
    QString email;
    QString aud;
    QString role;
    nlohmann::ordered_json userMetadata = nlohmann::ordered_json::object();
    nlohmann::ordered_json appMetadata = nlohmann::ordered_json::object();
    std::optional<qint64> emailConfirmedAt;
    std::optional<qint64> confirmationSentAt;
    std::optional<qint64> lastSignInAt;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    bool isConfirmed() const { return emailConfirmedAt.has_value(); }
};

// auth.users, written directly. Passwords are hashed by pgcrypto's bcrypt inside the database,
// so the plain text only ever travels as a bound parameter.
class UserStore {
public:
    explicit UserStore(PgConnection& db);

    std::optional<UserRecord> byId(const QString& id);
    std::optional<UserRecord> byEmail(const QString& email);
    // The user only when the password matches. Costs one bcrypt round whether or not the
    // address exists, so the answer time does not tell which addresses are registered.
    std::optional<UserRecord> byEmailAndPassword(const QString& email, const QString& password);

    // Serialises sign-ups of one address until the transaction ends.
    void lockEmail(const QString& email);
    // Returns the new id. Unconfirmed, as app triggers on auth.users should see it.
    QString insert(const QString& email, const QString& password,
                   const nlohmann::ordered_json& userMetadata,
                   const nlohmann::ordered_json& appMetadata, bool confirmationSent);
    // False when no such user.
    bool confirm(const QString& id);
    void markConfirmationSent(const QString& id);
    void recordSignIn(const QString& id);
    // Top-level merge into user_metadata; a null value removes its key.
    void mergeUserMetadata(const QString& id, const nlohmann::ordered_json& changes);
    void setPassword(const QString& id, const QString& password);

private:
    std::optional<UserRecord> single(const QByteArray& where, const std::vector<PgParam>& params);

    PgConnection& db_;
};

} // namespace zestrel::backend

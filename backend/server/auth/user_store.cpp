/*
 * Reads and writes auth.users rows, with pgcrypto doing the password hashing. The lookups share
 * userColumns and userFrom, which must agree on the order of columns. Values travel as bound
 * parameters, and only fixed fragments are joined into the SQL text. A sign-up needs lockEmail
 * before its lookup and insert, all in one transaction, because the lock ends with the transaction
 * and insert itself does not look for an existing address.
 */
#include "auth/user_store.h"

namespace zestrel::backend {

namespace {

// bcrypt cost; every hash and every dummy comparison pays the same.
const QByteArray bcryptSalt = "extensions.gen_salt('bf', 10)";

QByteArray micros(const QByteArray& column) {
    return "(extract(epoch from " + column + ") * 1000000)::bigint";
}

// userFrom reads these by position, 0 to 10. Only the three times at 6, 7 and 8 can come back
// null; the other nullable ones have a fallback.
const QByteArray userColumns =
    "select id::text, coalesce(email, ''), coalesce(aud, ''), coalesce(role, ''), "
    "coalesce(raw_user_meta_data, '{}')::text, coalesce(raw_app_meta_data, '{}')::text, " +
    micros("email_confirmed_at") + ", " + micros("confirmation_sent_at") + ", " +
    micros("last_sign_in_at") + ", " + micros("coalesce(created_at, now())") + ", " +
    micros("coalesce(updated_at, created_at, now())");
// Also the index of the first column a query appends after userColumns, as byEmailAndPassword
// does.
constexpr int userColumnCount = 11;

std::optional<qint64> optionalMicros(const PgResult& result, int column) {
    // Null must stay distinct from 0, because isConfirmed only asks whether a time is present.
    if (result.isNull(0, column))
        return std::nullopt;
    return result.value(0, column).toLongLong();
}

nlohmann::ordered_json objectFrom(const QByteArray& text) {
    auto value = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd());
    // The coalesce in the query covers SQL null only; a stored JSON null, array or scalar becomes
    // an empty object here.
    return value.is_object() ? value : nlohmann::ordered_json::object();
}

UserRecord userFrom(const PgResult& result) {
    UserRecord user;
    user.id = QString::fromUtf8(result.value(0, 0));
    user.email = QString::fromUtf8(result.value(0, 1));
    user.aud = QString::fromUtf8(result.value(0, 2));
    user.role = QString::fromUtf8(result.value(0, 3));
    user.userMetadata = objectFrom(result.value(0, 4));
    user.appMetadata = objectFrom(result.value(0, 5));
    user.emailConfirmedAt = optionalMicros(result, 6);
    user.confirmationSentAt = optionalMicros(result, 7);
    user.lastSignInAt = optionalMicros(result, 8);
    user.createdAt = result.value(0, 9).toLongLong();
    user.updatedAt = result.value(0, 10).toLongLong();
    return user;
}

QByteArray jsonText(const nlohmann::ordered_json& value) {
    return QByteArray::fromStdString(value.dump());
}

} // namespace

UserStore::UserStore(PgConnection& db)
    : db_(db) {}

std::optional<UserRecord> UserStore::single(const QByteArray& where,
                                            const std::vector<PgParam>& params) {
    const PgResult result = db_.exec(userColumns + " from auth.users " + where, params);
    if (result.rows() == 0)
        return std::nullopt;
    return userFrom(result);
}

std::optional<UserRecord> UserStore::byId(const QString& id) {
    return single("where id = $1", {id.toUtf8()});
}

std::optional<UserRecord> UserStore::byEmail(const QString& email) {
    // Should several rows share the address, the oldest wins, here and in byEmailAndPassword. The
    // address is compared as given, so normalising is up to the caller.
    return single("where email = $1 order by created_at limit 1", {email.toUtf8()});
}

std::optional<UserRecord> UserStore::byEmailAndPassword(const QString& email,
                                                        const QString& password) {
    // crypt takes salt and cost from the stored hash, so hashing the right password again yields
    // the same text.
    const QByteArray passwordBytes = password.toUtf8();
    // A user without a bcrypt hash (none set, or imported from elsewhere) compares against a
    // fresh salt instead, which never matches but costs the same.
    const PgResult result =
        db_.exec(userColumns +
                     ", case when left(coalesce(encrypted_password, ''), 2) = '$2' "
                     "then encrypted_password = extensions.crypt($2, encrypted_password) "
                     "else extensions.crypt($2, " +
                     bcryptSalt +
                     ") is null end from auth.users where email = $1 order by created_at limit 1",
                 {email.toUtf8(), passwordBytes});
    if (result.rows() == 0) {
        // With no row the case expression never runs, so the hashing is done here and its result
        // thrown away.
        db_.exec("select extensions.crypt($1, " + bcryptSalt + ")", {passwordBytes});
        return std::nullopt;
    }
    if (result.value(0, userColumnCount) != "t")
        return std::nullopt;
    return userFrom(result);
}

void UserStore::lockEmail(const QString& email) {
    // The lock key is a 64-bit hash of the prefixed address; two addresses that collide merely
    // wait for each other. Outside a transaction the lock would be gone as soon as the statement
    // ends.
    db_.exec("select pg_advisory_xact_lock(hashtextextended('auth.users.email:' || $1::text, 0))",
             {email.toUtf8()});
}

QString UserStore::insert(const QString& email, const QString& password,
                          const nlohmann::ordered_json& userMetadata,
                          const nlohmann::ordered_json& appMetadata, bool confirmationSent) {
    const PgResult result = db_.exec(
        "insert into auth.users (id, aud, role, email, encrypted_password, raw_user_meta_data, "
        "raw_app_meta_data, confirmation_sent_at, created_at, updated_at) "
        "values (gen_random_uuid(), 'authenticated', 'authenticated', $1, "
        "extensions.crypt($2, " +
            bcryptSalt +
            "), $3::jsonb, $4::jsonb, "
            "case when $5::boolean then now() end, now(), now()) returning id::text",
        {email.toUtf8(), password.toUtf8(), jsonText(userMetadata), jsonText(appMetadata),
         QByteArray(confirmationSent ? "true" : "false")});
    return QString::fromUtf8(result.value(0, 0));
}

bool UserStore::confirm(const QString& id) {
    // Confirming again keeps the first confirmation time but still counts as an affected row, so
    // it returns true.
    return db_.exec(
                  "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), "
                  "raw_user_meta_data = coalesce(raw_user_meta_data, '{}') || "
                  "'{\"email_verified\": true}', updated_at = now() where id = $1",
                  {id.toUtf8()})
               .affectedRows() > 0;
}

void UserStore::markConfirmationSent(const QString& id) {
    db_.exec("update auth.users set confirmation_sent_at = now(), updated_at = now() where id = $1",
             {id.toUtf8()});
}

void UserStore::recordSignIn(const QString& id) {
    db_.exec("update auth.users set last_sign_in_at = now(), updated_at = now() where id = $1",
             {id.toUtf8()});
}

void UserStore::mergeUserMetadata(const QString& id, const nlohmann::ordered_json& changes) {
    auto removed = nlohmann::ordered_json::array();
    auto kept = nlohmann::ordered_json::object();
    for (const auto& [key, value] : changes.items()) {
        // Merging with || would store a null instead of removing the key, hence the two lists.
        // Stored {"a":1,"b":2} with changes {"a":null,"c":3} drops a, sets c and ends as
        // {"b":2,"c":3}. Nested objects are replaced whole.
        if (value.is_null())
            removed.push_back(key);
        else
            kept[key] = value;
    }
    db_.exec("update auth.users set raw_user_meta_data = (coalesce(raw_user_meta_data, '{}') - "
             "array(select jsonb_array_elements_text($2::jsonb))) || $3::jsonb, "
             "updated_at = now() where id = $1",
             {id.toUtf8(), jsonText(removed), jsonText(kept)});
}

void UserStore::setPassword(const QString& id, const QString& password) {
    // Each call draws a new salt, so setting the same password again still changes the hash.
    // Sessions are not touched.
    db_.exec("update auth.users set encrypted_password = extensions.crypt($2, " + bcryptSalt +
                 "), updated_at = now() where id = $1",
             {id.toUtf8(), password.toUtf8()});
}

} // namespace zestrel::backend

/*
 * Builds the JSON bodies that describe users and sessions to clients, from records already loaded;
 * it touches no database and keeps no state. sessionJson wraps the token fields around userJson,
 * which in turn embeds the identity object derived from the same user row. Times arrive as
 * microseconds since the epoch and all pass through authTimestamp. Objects are ordered, so keys
 * come out in the order they are assigned here.
 */
#include "auth/user_json.h"

#include <QDateTime>
#include <QUuid>

namespace zestrel::backend {

namespace {

using OrderedJson = nlohmann::ordered_json;

std::string text(const QString& value) {
    return value.toStdString();
}

// An unset time leaves its key out altogether instead of writing null.
void putTime(OrderedJson& object, const char* key, const std::optional<qint64>& micros) {
    if (micros)
        object[key] = text(authTimestamp(*micros));
}

// One e-mail identity per user, derived from the user row so it reads the same every time.
OrderedJson emailIdentity(const UserRecord& user) {
    const QUuid userUuid(user.id);
    OrderedJson data = OrderedJson::object();
    data["email"] = text(user.email);
    data["email_verified"] = user.isConfirmed();
    data["phone_verified"] = false;
    data["sub"] = text(user.id);
    OrderedJson identity = OrderedJson::object();
    // A version 5 UUID is a hash of the user id and the word "email", so the same user gets the
    // same identity id on each call without it being stored.
    identity["identity_id"] =
        text(QUuid::createUuidV5(userUuid, QStringLiteral("email")).toString(QUuid::WithoutBraces));
    identity["id"] = text(user.id);
    identity["user_id"] = text(user.id);
    identity["identity_data"] = data;
    identity["provider"] = "email";
    // A user who has not signed in yet gets the creation time, so this key is present here even
    // when userJson omits its own last_sign_in_at.
    putTime(identity, "last_sign_in_at", user.lastSignInAt.value_or(user.createdAt));
    identity["created_at"] = text(authTimestamp(user.createdAt));
    identity["updated_at"] = text(authTimestamp(user.updatedAt));
    identity["email"] = text(user.email);
    return identity;
}

} // namespace

QString authTimestamp(qint64 microsSinceEpoch) {
    qint64 seconds = microsSinceEpoch / 1000000;
    qint64 fraction = microsSinceEpoch % 1000000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives 0 seconds and
    // fraction -1, which becomes 999999 and second -1, or 23:59:59.999999 on 1969-12-31.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    QString result = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (fraction != 0) {
        // Padding to six digits keeps the place value: 50000 becomes "050000" and then ".05". The
        // loop stops because a non-zero fraction has a non-zero digit.
        QString digits = QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        result += QLatin1Char('.') + digits;
    }
    return result + QLatin1Char('Z');
}

OrderedJson userJson(const UserRecord& user) {
    OrderedJson json = OrderedJson::object();
    json["id"] = text(user.id);
    json["aud"] = text(user.aud.isEmpty() ? QStringLiteral("authenticated") : user.aud);
    json["role"] = text(user.role.isEmpty() ? QStringLiteral("authenticated") : user.role);
    json["email"] = text(user.email);
    putTime(json, "email_confirmed_at", user.emailConfirmedAt);
    json["phone"] = "";
    putTime(json, "confirmation_sent_at", user.confirmationSentAt);
    putTime(json, "confirmed_at", user.emailConfirmedAt);
    putTime(json, "last_sign_in_at", user.lastSignInAt);
    json["app_metadata"] = user.appMetadata;
    json["user_metadata"] = user.userMetadata;
    json["identities"] = OrderedJson::array({emailIdentity(user)});
    json["created_at"] = text(authTimestamp(user.createdAt));
    json["updated_at"] = text(authTimestamp(user.updatedAt));
    json["is_anonymous"] = false;
    return json;
}

OrderedJson decoyUserJson(const QString& email, qint64 nowMicros) {
    const QString now = authTimestamp(nowMicros);
    OrderedJson json = OrderedJson::object();
    // Random on each call and matching no stored user.
    json["id"] = text(QUuid::createUuid().toString(QUuid::WithoutBraces));
    json["aud"] = "authenticated";
    json["role"] = "authenticated";
    json["email"] = text(email);
    json["phone"] = "";
    json["confirmation_sent_at"] = text(now);
    json["app_metadata"] = {{"provider", "email"}, {"providers", OrderedJson::array({"email"})}};
    json["user_metadata"] = OrderedJson::object();
    json["identities"] = OrderedJson::array();
    json["created_at"] = text(now);
    json["updated_at"] = text(now);
    json["is_anonymous"] = false;
    return json;
}

OrderedJson sessionJson(const IssuedSession& session, const UserRecord& user) {
    OrderedJson json = OrderedJson::object();
    json["access_token"] = session.accessToken.toStdString();
    json["token_type"] = "bearer";
    json["expires_in"] = session.expiresIn;
    json["expires_at"] = session.expiresAt;
    json["refresh_token"] = session.refreshToken.toStdString();
    json["user"] = userJson(user);
    return json;
}

} // namespace zestrel::backend

/*
 * Checks how an Authorization header becomes the database role, user id and claims a request runs
 * with, or a 401 error. Each row of resolve_data() holds a header and the expected outcome, and
 * resolve() feeds it to a RestIdentity with a known secret and a fixed clock. The helpers build
 * the tokens: signed with the right key, signed with another key, or not signed at all. An empty
 * expected role marks a row that must be refused, and then the code and message columns apply
 * instead of the user id.
 */
#include "core/jwt.h"
#include "rest/rest_error.h"
#include "rest/rest_identity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zestrel::backend;

namespace {

// The clock is fixed at this second and is passed to RestIdentity as well, so expiry can be tested
// on the exact boundary.
constexpr qint64 now = 1'700'000'000;
const QByteArray secret = "rest-identity-test-secret-with-enough-length";

QByteArray token(QJsonObject claims, const QByteArray& key = secret) {
    return Jwt(key).sign(claims);
}

// Builds header, claims and an empty signature. The trailing dot matters: it makes three parts, so
// the token gets past the part count and is refused for its algorithm.
QByteArray unsignedToken(const QJsonObject& claims) {
    const auto part = [](const QByteArray& json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return part(R"({"alg":"none","typ":"JWT"})") + '.' +
           part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.';
}

// Valid for an hour unless told otherwise. An empty role leaves the claim out altogether, which is
// a different case from a role with an unsuitable value.
QJsonObject claims(const QString& role, qint64 exp = now + 3600) {
    QJsonObject c{{QStringLiteral("exp"), exp}, {QStringLiteral("sub"), QStringLiteral("u-1")}};
    if (!role.isEmpty())
        c.insert(QStringLiteral("role"), role);
    return c;
}

} // namespace

class TestRestIdentity : public QObject {
    Q_OBJECT

private slots:
    void resolve_data() {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("role"); // empty: refused
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QByteArray>("code"); // when refused
        QTest::addColumn<QString>("message");

        // A null header value, which resolve() takes as "send no header". Having no token is not
        // an error: the caller is simply anonymous and has no user id.
        QTest::newRow("no header")
            << QByteArray() << QByteArray("anon") << "" << QByteArray() << "";
        QTest::newRow("another scheme")
            << QByteArray("Basic dXNlcjpwdw==") << QByteArray("anon") << "" << QByteArray() << "";
        QTest::newRow("signed-in user")
            << "Bearer " + token(claims(QStringLiteral("authenticated")))
            << QByteArray("authenticated") << "u-1" << QByteArray() << "";
        QTest::newRow("scheme in lower case")
            << "bearer " + token(claims(QStringLiteral("authenticated")))
            << QByteArray("authenticated") << "u-1" << QByteArray() << "";
        QTest::newRow("anon key") << "Bearer " + token(claims(QStringLiteral("anon")))
                                  << QByteArray("anon") << "u-1" << QByteArray() << "";
        QTest::newRow("service key") << "Bearer " + token(claims(QStringLiteral("service_role")))
                                     << QByteArray("service_role") << "u-1" << QByteArray() << "";
        // The token is still verified and its user id kept; only the role falls back to "anon".
        QTest::newRow("no role claim means anon")
            << "Bearer " + token(claims({})) << QByteArray("anon") << "u-1" << QByteArray() << "";
        // Expires exactly at the fixed clock's second, which already counts as expired: a token is
        // good only while `exp` is greater than now.
        QTest::newRow("expired") << "Bearer " + token(claims(QStringLiteral("authenticated"), now))
                                 << QByteArray() << "" << QByteArray("PGRST303") << "JWT expired";
        QTest::newRow("wrong key")
            << "Bearer " + token(claims(QStringLiteral("service_role")), "another secret")
            << QByteArray() << "" << QByteArray("PGRST301") << "No suitable key or wrong key type";
        QTest::newRow("algorithm none")
            << "Bearer " + unsignedToken(claims(QStringLiteral("service_role"))) << QByteArray()
            << "" << QByteArray("PGRST301") << "Wrong or unsupported encoding algorithm";
        QTest::newRow("one part") << QByteArray("Bearer abc") << QByteArray() << ""
                                  << QByteArray("PGRST301") << "Expected 3 parts in JWT; got 1";
        // The scheme is there but nothing follows it. Unlike a missing header, this is refused and
        // does not fall back to anonymous.
        QTest::newRow("empty token")
            << QByteArray("Bearer ") << QByteArray() << "" << QByteArray("PGRST301")
            << "Empty JWT is sent in Authorization header";
        // A role claim must never pick a database role outside the three API roles.
        QTest::newRow("superuser role")
            << "Bearer " + token(claims(QStringLiteral("postgres"))) << QByteArray() << ""
            << QByteArray("PGRST301") << "JWT role is not allowed";
        // The token is correctly signed and unexpired. A number as role must be refused, not
        // treated like an absent claim, which would give "anon".
        QTest::newRow("role not a string")
            << "Bearer " + token(QJsonObject{{QStringLiteral("exp"), now + 60},
                                             {QStringLiteral("role"), 1}})
            << QByteArray() << "" << QByteArray("PGRST301") << "JWT role is not allowed";
    }
    void resolve() {
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, role);
        QFETCH(QString, userId);
        QFETCH(QByteArray, code);
        QFETCH(QString, message);

        ApiRequest request;
        // Tests for null, not for empty, so that a row could also send a header with an empty
        // value.
        if (!authorization.isNull())
            request.headers.insert("authorization", authorization);
        const RestIdentity identity(Jwt(secret), [] { return now; });
        if (role.isEmpty()) {
            try {
                identity.resolve(request);
                // Reached only when resolve() did not throw. QFAIL records the failure and returns
                // from the test function.
                QFAIL("accepted");
            } catch (const RestError& e) {
                QCOMPARE(e.status(), 401);
                QCOMPARE(e.code(), code);
                QCOMPARE(e.message(), message);
                const ApiResponse response = e.toResponse();
                // The header repeats the message of the error, so a client can read the reason
                // without parsing the body.
                const QByteArray expected = "Bearer error=\"invalid_token\", error_description=\"" +
                                            message.toUtf8() + "\"";
                QVERIFY(
                    response.headers.contains(qMakePair(QByteArray("WWW-Authenticate"), expected)));
            }
            return;
        }
        const RequestIdentity resolved = identity.resolve(request);
        QCOMPARE(resolved.role, role);
        // The role is compared a second time inside the claims, because they are handed on
        // separately. For a token without a role, or no token at all, "anon" must have been
        // written into them.
        QCOMPARE(resolved.userId, userId);
        // The claims the row rules read carry the effective role.
        const QJsonObject claimsSeen = QJsonDocument::fromJson(resolved.claimsJson).object();
        QCOMPARE(claimsSeen.value(QStringLiteral("role")).toString().toUtf8(), role);
        // Anonymous rows have no user, so there is no "sub" to compare.
        if (!userId.isEmpty())
            QCOMPARE(claimsSeen.value(QStringLiteral("sub")).toString(), userId);
    }
};

QTEST_GUILESS_MAIN(TestRestIdentity)
#include "test_rest_identity.moc"

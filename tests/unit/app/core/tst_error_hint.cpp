/*
 * Checks errorHint, which turns a failure into a German sentence telling the user what to do, or
 * into an empty string when there is no useful advice. It is tested at two levels: hint() passes
 * the plain facts (kind, status, code, message), and fromFailure() passes exceptions as the
 * backend client throws them. The second table needs only a few samples per exception type, since
 * the choice of sentence is already covered by the first.
 */
#include "core/error_hint.h"
#include "supabase/errors.h"
#include "supabase/http_client.h"

#include <QtTest>

using namespace zestrel;

// Qt Test stores table cells as QVariant, so both types must be declared as metatypes, and the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(zestrel::ErrorKind)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Sentences expected by more than one row are kept here, so that a change of wording is made once;
// the others stand in their row.
const QString wrongPassword = QStringLiteral("E-Mail-Adresse oder Passwort ist falsch.");
const QString expired = QStringLiteral("Deine Anmeldung ist abgelaufen. Bitte melde dich neu an.");
const QString offline =
    QStringLiteral("Keine Verbindung zum Server. Prüfe die Verbindung und versuche es erneut.");
const QString badEmail = QStringLiteral("Diese E-Mail-Adresse ist ungültig.");
const QString unknownCode = QStringLiteral(
    "Diesen Code gibt es nicht. Ein Code hat 10 Zeichen aus A–Z und 2–9, ohne 0, O, 1, I, L.");

} // namespace

class TestErrorHint : public QObject {
    Q_OBJECT

private slots:
    // The messages and codes are the ones the backend sends.
    void hint_data() {
        // Each row lists the four facts in this order and then the expected sentence. An empty
        // QString() as the last value means that no hint may be given.
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("hint");

        const auto auth = ErrorKind::Auth;
        const auto rest = ErrorKind::Rest;
        QTest::newRow("wrong password") << auth << 400 << "invalid_credentials"
                                        << "Invalid login credentials" << wrongPassword;
        QTest::newRow("unconfirmed") << auth << 400 << "email_not_confirmed"
                                     << "Email not confirmed"
                                     << "Bitte bestätige zuerst deine E-Mail-Adresse über den Link "
                                        "in der Bestätigungs-Mail.";
        QTest::newRow("account exists")
            << auth << 422 << "user_already_exists"
            << "User already registered"
            << "Für diese E-Mail-Adresse gibt es schon ein Konto. Melde dich an.";
        QTest::newRow("weak password") << auth << 422 << "weak_password"
                                       << "Password should be at least 6 characters."
                                       << "Das Passwort ist zu kurz (mindestens 6 Zeichen).";
        // This row and the next three share status 400 and the code "validation_failed", so only
        // the message can tell them apart: two concern the e-mail address, one the password
        // length, and the last is nothing the user can act on.
        QTest::newRow("e-mail of bad shape")
            << auth << 400 << "validation_failed"
            << "Unable to validate email address: invalid format" << badEmail;
        QTest::newRow("e-mail too long")
            << auth << 400 << "validation_failed"
            << "Unable to validate email address: address is too long" << badEmail;
        QTest::newRow("password over 72") << auth << 400 << "validation_failed"
                                          << "Password cannot be longer than 72 characters"
                                          << "Das Passwort darf höchstens 72 Zeichen lang sein.";
        QTest::newRow("other validation") << auth << 400 << "validation_failed"
                                          << "Unsupported code_challenge_method" << QString();
        // From here to the PGRST301 row, different codes with statuses 400, 401 and 403 all lead
        // to the same advice to sign in again. The status alone would not do, since 400 also
        // stands for a wrong password and 403 for a row rule.
        QTest::newRow("session ended")
            << auth << 403 << "session_not_found"
            << "Session from session_id claim in JWT does not exist" << expired;
        QTest::newRow("session expired") << auth << 400 << "session_expired"
                                         << "Invalid Refresh Token: Session Expired" << expired;
        QTest::newRow("refresh token gone")
            << auth << 400 << "refresh_token_not_found"
            << "Invalid Refresh Token: Refresh Token Not Found" << expired;
        QTest::newRow("bad token") << auth << 403 << "bad_jwt"
                                   << "invalid JWT" << expired;
        QTest::newRow("rest: token expired") << rest << 401 << "PGRST303"
                                             << "JWT expired" << expired;
        QTest::newRow("rest: token refused") << rest << 401 << "PGRST301"
                                             << "JWT role is not allowed" << expired;
        // Even a known code gets no sentence here; the result must be empty and not some general
        // text.
        QTest::newRow("rate limit: no hint") << auth << 429 << "over_request_rate_limit"
                                             << "Request rate limit reached" << QString();
        // Without an answer there is neither status nor code, so the kind has to decide.
        QTest::newRow("no answer") << ErrorKind::Network << 0 << ""
                                   << "Netzwerkfehler (POST http://127.0.0.1:1/auth/v1/token): "
                                      "Connection refused"
                                   << offline;
        // P0001 is the code PostgreSQL gives to exceptions raised in its own functions, so it says
        // nothing about the cause. This row and the next two differ only in their message: one is
        // replaced by a longer explanation, one is passed on, one gives no hint.
        QTest::newRow("unknown invite code") << rest << 400 << "P0001"
                                             << "Ungültiger Einladungscode" << unknownCode;
        // The server's message is itself the hint and must come through unchanged, including the
        // waiting time of 15 minutes.
        QTest::newRow("too many wrong codes")
            << rest << 400 << "P0001"
            << "Zu viele ungültige Einladungscodes – bitte in 15 Min. erneut versuchen"
            << "Zu viele ungültige Einladungscodes – bitte in 15 Min. erneut versuchen";
        QTest::newRow("other raise: no hint")
            << rest << 400 << "P0001"
            << "Beitritt nicht möglich: Konto unvollständig eingerichtet" << QString();
        // A refusal by a row rule has status 403 like the ended session above, yet must not send
        // the user to sign in again.
        QTest::newRow("row rule: no hint")
            << rest << 403 << "42501"
            << "new row violates row-level security policy" << QString();
        QTest::newRow("storage: no hint") << ErrorKind::Storage << 400 << "NoSuchKey"
                                          << "Object not found" << QString();
        QTest::newRow("anything else: no hint") << ErrorKind::Other << 0 << ""
                                                << "kaputt" << QString();
    }

    void hint() {
        QFETCH(ErrorKind, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, hint);
        // The facts are filled by position, so a change to the field order of ErrorFacts has to be
        // followed here.
        QCOMPARE(errorHint(ErrorFacts{kind, status, code, message}), hint);
    }

    // The kind each failure type of the backend client reads as.
    void fromFailure_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("hint");

        QTest::newRow("auth refusal")
            << std::make_exception_ptr(
                   supabase::AuthError("Invalid login credentials", 400, "invalid_credentials"))
            << wrongPassword;
        // Having no session at all leads to the same advice as an expired one.
        QTest::newRow("no session at all")
            << std::make_exception_ptr(supabase::AuthSessionMissingError()) << expired;
        // Status 0 alone does not prove a lost connection: the row after this one has the same
        // type and status, and only the message differs. "Netzwerkfehler" must give the offline
        // sentence, "Unerwartete Server-Antwort" none.
        QTest::newRow("auth without an answer")
            << std::make_exception_ptr(supabase::AuthRetryableError(
                   "Netzwerkfehler (POST http://x/auth/v1/token): refused", 0))
            << offline;
        // The server answered, only not with JSON: no connection problem.
        QTest::newRow("auth answer that is not JSON")
            << std::make_exception_ptr(supabase::AuthRetryableError(
                   "Unerwartete Server-Antwort (Status 404, Content-Type: text/html): <p>", 0))
            << QString();
        // Same type again, but status 503 shows that the server did answer, so advice about the
        // connection would mislead.
        QTest::newRow("auth server failure")
            << std::make_exception_ptr(supabase::AuthRetryableError("Service Unavailable", 503))
            << QString();
        // Outside the auth layer a lost connection arrives as its own type, and must lead to the
        // same sentence as in the auth case.
        QTest::newRow("rest without an answer")
            << std::make_exception_ptr(supabase::NetworkError("Netzwerkfehler (POST http://x)"))
            << offline;
        // The code and message of the exception must reach the same decision as the "unknown
        // invite code" row of the first table.
        QTest::newRow("rest refusal") << std::make_exception_ptr(supabase::PostgrestError(
                                             "Ungültiger Einladungscode", "P0001", "", "", 400))
                                      << unknownCode;
        QTest::newRow("plain") << std::make_exception_ptr(std::runtime_error("x")) << QString();
        // An int can be thrown too. It must end in an empty hint; if it escaped from errorHint,
        // the test would fail.
        QTest::newRow("not a std::exception") << std::make_exception_ptr(7) << QString();
    }

    void fromFailure() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, hint);
        QCOMPARE(errorHint(error), hint);
    }
};

QTEST_GUILESS_MAIN(TestErrorHint)
#include "tst_error_hint.moc"

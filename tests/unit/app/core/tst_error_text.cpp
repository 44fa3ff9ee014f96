/*
 * Checks errorText, which gives the technical text of a failure, in both its forms: one takes an
 * exception_ptr, the other a std::exception. Plain errors get the prefix "Exception: ", format
 * errors "FormatException: ", and the backend client's own errors appear as their what() text. The
 * test runs each row through the pointer form, then rethrows the error to compare the second form.
 */
#include "core/error_text.h"
#include "data/models/format_error.h"
#include "supabase/errors.h"
#include "supabase/http_client.h"

#include <QtTest>

using namespace zestrel;

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Takes its own copy, so a row can pass a named error and still read what() from the original for
// the expected text.
template <typename E> std::exception_ptr failure(E error) {
    return std::make_exception_ptr(std::move(error));
}

} // namespace

class TestErrorText : public QObject {
    Q_OBJECT

private slots:
    void errorText_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << failure(std::runtime_error("kaputt")) << "Exception: kaputt";
        QTest::newRow("plain, UTF-8")
            << failure(std::runtime_error("Größe ungültig")) << "Exception: Größe ungültig";
        QTest::newRow("programming error") << failure(std::logic_error("bug")) << "Exception: bug";
        QTest::newRow("no answer from the network")
            << failure(supabase::NetworkError("Netzwerkfehler (GET http://x): refused"))
            << "Exception: Netzwerkfehler (GET http://x): refused";
        QTest::newRow("record format") << failure(FormatError("row 0: title: expected text"))
                                       << "FormatException: row 0: title: expected text";

        // For the client's error types the expectation is taken from what(), so these rows check
        // that nothing is added and leave the wording to the classes.
        const supabase::AuthError refused("Invalid login credentials", 400, "invalid_credentials");
        QTest::newRow("auth refusal") << failure(refused) << QString::fromUtf8(refused.what());
        const supabase::AuthWeakPasswordError weak("Password too short", 422, {"length"});
        QTest::newRow("weak password") << failure(weak) << QString::fromUtf8(weak.what());
        const supabase::AuthSessionMissingError noSession;
        QTest::newRow("no session") << failure(noSession) << QString::fromUtf8(noSession.what());
        // Status 503 keeps the type's own text, whereas the same type with status 0, further down,
        // reads as a plain error with the "Exception: " prefix.
        const supabase::AuthRetryableError serverDown("Service Unavailable", 503);
        QTest::newRow("auth server failure")
            << failure(serverDown) << QString::fromUtf8(serverDown.what());
        const supabase::PostgrestError rowRule("new row violates row-level security policy",
                                               "42501", "", "", 403);
        QTest::newRow("rest refusal") << failure(rowRule) << QString::fromUtf8(rowRule.what());
        const supabase::StorageError missing(QStringLiteral("Object not found"), 400,
                                             QStringLiteral("404"), QStringLiteral("NoSuchKey"));
        QTest::newRow("storage refusal") << failure(missing) << QString::fromUtf8(missing.what());

        // The auth layer wraps what its HTTP client threw; it reads as that plain error.
        QTest::newRow("auth answer that is not JSON")
            << failure(supabase::AuthRetryableError(
                   "Unerwartete Server-Antwort (Status 404, Content-Type: text/html): <p>", 0))
            << "Exception: Unerwartete Server-Antwort (Status 404, Content-Type: text/html): <p>";

        // An int carries no message, so only the bare word remains, without a colon.
        QTest::newRow("not a std::exception") << std::make_exception_ptr(42) << "Exception";
        QTest::newRow("nothing") << std::exception_ptr() << QString();
    }

    void errorText() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        // The qualified name is needed because this slot is also called errorText and would hide
        // the function.
        QCOMPARE(zestrel::errorText(error), expected);
        // Both forms agree.
        try {
            // Rethrowing a null pointer is undefined, so the "nothing" row skips it and checks the
            // pointer form only. The int row is rethrown but ends in the catch-all, as the second
            // form cannot take it.
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // Caught by reference, so the error keeps its real type and can still be told apart
            // from a plain one.
            QCOMPARE(zestrel::errorText(e), expected);
        } catch (...) {
        }
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_error_text.moc"

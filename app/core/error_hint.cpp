/*
 * Turns a failure into one German sentence for the user, or an empty string when no hint fits.
 * errorFacts reduces the exception to kind, status, code and message by its dynamic type, and
 * errorHint picks the text by kind. For auth and table failures the server's code decides, and the
 * message only where one code covers several cases. The overload for std::exception_ptr runs both
 * steps in turn.
 */
#include "core/error_hint.h"

#include "supabase/errors.h"
#include "supabase/http_client.h"

#include <QStringList>

namespace zestrel {

namespace {

// The auth layer wraps a diagnostic of an answer that was not JSON like a missing answer; the
// server did answer then, so it is no connection problem.
const QString unexpectedAnswerText = QStringLiteral("Unerwartete Server-Antwort");

// The codes that authHint answers with the request to sign in again, user_not_found among them.
// The match is exact and case-sensitive.
bool isSessionCode(const QString& code) {
    static const QStringList codes{
        QStringLiteral("session_not_found"),
        QStringLiteral("session_expired"),
        QStringLiteral("bad_jwt"),
        QStringLiteral("no_authorization"),
        QStringLiteral("refresh_token_not_found"),
        QStringLiteral("refresh_token_already_used"),
        QStringLiteral("user_not_found"),
    };
    return codes.contains(code);
}

QString authHint(const ErrorFacts& facts) {
    const QString& code = facts.code;
    if (code == QLatin1String("invalid_credentials"))
        return QStringLiteral("E-Mail-Adresse oder Passwort ist falsch.");
    if (code == QLatin1String("email_not_confirmed"))
        return QStringLiteral("Bitte bestätige zuerst deine E-Mail-Adresse über den Link in der "
                              "Bestätigungs-Mail.");
    if (code == QLatin1String("user_already_exists") || code == QLatin1String("email_exists"))
        return QStringLiteral("Für diese E-Mail-Adresse gibt es schon ein Konto. Melde dich an.");
    if (code == QLatin1String("weak_password"))
        return QStringLiteral("Das Passwort ist zu kurz (mindestens 6 Zeichen).");
    if (code == QLatin1String("email_address_invalid"))
        return QStringLiteral("Diese E-Mail-Adresse ist ungültig.");
    if (code == QLatin1String("validation_failed")) {
        // The server tells these apart by its message only.
        if (facts.message.contains(QLatin1String("longer than"), Qt::CaseInsensitive) &&
            facts.message.contains(QLatin1String("password"), Qt::CaseInsensitive))
            return QStringLiteral("Das Passwort darf höchstens 72 Zeichen lang sein.");
        // Comes after the password test, so a message that names both an overlong password and an
        // email gets the password hint.
        if (facts.message.contains(QLatin1String("email"), Qt::CaseInsensitive))
            return QStringLiteral("Diese E-Mail-Adresse ist ungültig.");
        return {};
    }
    if (isSessionCode(code))
        return QStringLiteral("Deine Anmeldung ist abgelaufen. Bitte melde dich neu an.");
    return {};
}

QString restHint(const ErrorFacts& facts) {
    // PostgREST's codes for a token it does not take (PGRST303: expired).
    if (facts.code == QLatin1String("PGRST301") || facts.code == QLatin1String("PGRST303"))
        return QStringLiteral("Deine Anmeldung ist abgelaufen. Bitte melde dich neu an.");
    // The join procedure raises its refusals as plain exceptions, told apart by their message.
    if (facts.code == QLatin1String("P0001")) {
        // This refusal must match in full, since its text is replaced by an explanation of the
        // code's format. The next one is matched by its beginning and shown as the server wrote
        // it, with whatever follows the prefix.
        if (facts.message == QStringLiteral("Ungültiger Einladungscode"))
            return QStringLiteral("Diesen Code gibt es nicht. Ein Code hat 10 Zeichen aus A–Z "
                                  "und 2–9, ohne 0, O, 1, I, L.");
        if (facts.message.startsWith(QStringLiteral("Zu viele ungültige Einladungscodes")))
            return facts.message;
    }
    return {};
}

} // namespace

ErrorFacts errorFacts(const std::exception& error) {
    if (const auto* auth = dynamic_cast<const supabase::AuthError*>(&error)) {
        // Counts as no connection only if the error is retryable, has status 0 and does not begin
        // with the diagnostic's prefix. A message "Unerwartete Server-Antwort (Status 502, …"
        // therefore stays ErrorKind::Auth even though the error's own status is 0. The prefix has
        // to match the text AuthDiagnosticHttpClient writes, or an HTML answer would be reported
        // as a missing connection.
        const bool noAnswer = dynamic_cast<const supabase::AuthRetryableError*>(&error) &&
                              auth->status() == 0 &&
                              !auth->message().startsWith(unexpectedAnswerText);
        return {noAnswer ? ErrorKind::Network : ErrorKind::Auth, auth->status(), auth->code(),
                auth->message()};
    }
    if (const auto* rest = dynamic_cast<const supabase::PostgrestError*>(&error))
        return {ErrorKind::Rest, rest->status(), rest->code(), rest->message()};
    if (const auto* storage = dynamic_cast<const supabase::StorageError*>(&error))
        return {ErrorKind::Storage, storage->httpStatus(), storage->code(), storage->message()};
    if (dynamic_cast<const supabase::NetworkError*>(&error))
        return {ErrorKind::Network, 0, {}, QString::fromUtf8(error.what())};
    // An exception of no known type still keeps its what() text in the facts, though errorHint
    // gives no sentence for it.
    return {ErrorKind::Other, 0, {}, QString::fromUtf8(error.what())};
}

QString errorHint(const ErrorFacts& facts) {
    // Lists each kind without a default, so that compilers which check switches over enums can
    // point out a newly added one.
    switch (facts.kind) {
    case ErrorKind::Auth:
        return authHint(facts);
    case ErrorKind::Rest:
        return restHint(facts);
    case ErrorKind::Network:
        return QStringLiteral(
            "Keine Verbindung zum Server. Prüfe die Verbindung und versuche es erneut.");
    case ErrorKind::Storage:
    case ErrorKind::Other:
        break;
    }
    return {};
}

// Rethrowing is the way to reach the exception object behind the pointer. A null pointer and a
// thrown value not derived from std::exception both give an empty hint.
QString errorHint(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorHint(errorFacts(e));
    } catch (...) {
        return {};
    }
}

} // namespace zestrel

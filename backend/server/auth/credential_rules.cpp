/*
 * Decides which email addresses, new passwords and PKCE parameters are acceptable. Each check
 * throws an AuthError at the first rule broken, so returning means the input passed. Only
 * normalisedEmail() hands back a changed value, and that is the one to store and look up.
 */
#include "auth/credential_rules.h"

#include "auth/auth_error.h"

#include <QRegularExpression>

namespace zestrel::backend {

namespace {

constexpr int minPasswordLength = 6;
// Counted in UTF-8 bytes: 25 euro signs take 75 and are too long, though only 25 characters.
constexpr int maxPasswordBytes = 72;
constexpr int maxEmailLength = 255;

[[noreturn]] void invalid(const QString& message) {
    throw AuthError(400, "validation_failed", message);
}

} // namespace

QString normalisedEmail(const QString& email) {
    const QString result = email.trimmed().toLower();
    if (result.isEmpty())
        invalid(QStringLiteral("To signup, please provide your email"));
    if (result.size() > maxEmailLength)
        invalid(QStringLiteral("Unable to validate email address: address is too long"));
    // Built per call, so concurrent workers share no matcher state.
    // A dot-atom local part and a domain of letter/digit/hyphen labels: what mail servers
    // take without quoting, which is all a household app needs.
    const QRegularExpression shape(QStringLiteral(
        R"(^[^\s@"(),:;<>\[\]\\.]+(\.[^\s@"(),:;<>\[\]\\.]+)*)"
        R"(@[\p{L}\p{N}]([\p{L}\p{N}-]*[\p{L}\p{N}])?(\.[\p{L}\p{N}]([\p{L}\p{N}-]*[\p{L}\p{N}])?)*$)"));
    // "a.b@host" passes, as the domain needs no dot; "a..b@host" does not. The second test catches
    // control characters that are not whitespace, which the local part's pattern lets through.
    if (!shape.match(result).hasMatch() ||
        result.contains(QRegularExpression(QStringLiteral("\\p{Cc}"))))
        invalid(QStringLiteral("Unable to validate email address: invalid format"));
    return result;
}

bool exceedsBcryptLimit(const QString& password) {
    return password.toUtf8().size() > maxPasswordBytes;
}

void checkNewPassword(const QString& password) {
    // Counts code points, not UTF-16 units: three emoji can have a size() of 6 but count as 3 here
    // and are refused.
    if (password.toUcs4().size() < minPasswordLength)
        throw AuthError::weakPassword(
            QStringLiteral("Password should be at least %1 characters.").arg(minPasswordLength),
            {QStringLiteral("length")});
    if (exceedsBcryptLimit(password))
        invalid(
            QStringLiteral("Password cannot be longer than %1 characters").arg(maxPasswordBytes));
}

void checkPkceParameters(const std::optional<QString>& challenge,
                         const std::optional<QString>& method) {
    const bool hasChallenge = challenge && !challenge->isEmpty();
    const bool hasMethod = method && !method->isEmpty();
    if (!hasChallenge && !hasMethod)
        return;
    // Past this point both values are present and not empty, which the dereferences below rely on.
    if (hasChallenge != hasMethod)
        invalid(QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    const QString lowerMethod = method->toLower();
    if (lowerMethod != QStringLiteral("s256") && lowerMethod != QStringLiteral("plain"))
        invalid(QStringLiteral("Unsupported code_challenge_method: use s256 or plain"));
    if (challenge->size() < 43 || challenge->size() > 128)
        invalid(QStringLiteral("code_challenge has to be between 43 and 128 characters"));
    const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    if (!allowed.match(*challenge).hasMatch())
        invalid(QStringLiteral(
            "code_challenge can only contain letters, digits, '-', '.', '_' and '~'"));
}

} // namespace zestrel::backend

#pragma once

#include <optional>
#include <QString>

namespace zestrel::backend {

// What a user may choose as credentials. Each check throws the AuthError the clients expect.

// Trimmed and lower-cased, or 400 validation_failed.
QString normalisedEmail(const QString& email);

// At least 6 characters (422 weak_password) and at most the 72 bytes bcrypt reads
// (400 validation_failed; a longer one would silently share its hash with its first 72 bytes).
void checkNewPassword(const QString& password);
bool exceedsBcryptLimit(const QString& password);

// A PKCE-capable client sends both fields (or neither, as null or empty).
void checkPkceParameters(const std::optional<QString>& challenge,
                         const std::optional<QString>& method);

} // namespace zestrel::backend

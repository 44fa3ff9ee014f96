/*
 * Builds each error's full message once, in its constructor, and keeps the numbers as fields so
 * that callers need not parse the text.
 */
#include "sqlite/errors.h"

namespace zestrel::sqlite {

SqliteError::SqliteError(int code, const std::string& message)
    : std::runtime_error("SqliteError: " + message + " (Code " + std::to_string(code) + ")")
    , code_(code) {}

// Stored 5 and known 3 give "(Schema 5, diese Version kennt bis 3)".
SchemaTooNewError::SchemaTooNewError(int storedVersion, int knownVersion)
    : std::runtime_error("Die lokale Datenbank stammt von einer neueren Version der App (Schema " +
                         std::to_string(storedVersion) + ", diese Version kennt bis " +
                         std::to_string(knownVersion) +
                         ") und bleibt unverändert. Bitte die App aktualisieren.")
    , storedVersion_(storedVersion)
    , knownVersion_(knownVersion) {}

} // namespace zestrel::sqlite

#pragma once

#include <exception>
#include <QString>

namespace zestrel {

// Where a failure came from, as far as a hint for people cares.
enum class ErrorKind {
    Auth,    // the auth service answered with a refusal
    Rest,    // a table query or remote procedure was refused
    Storage, // the file storage refused
    Network, // no answer at all: no network, refused connection, timeout
    Other,
};

// What a hint is chosen by: the failure's kind, HTTP status (0 without an answer), the server's
// error code and its message.
struct ErrorFacts {
    ErrorKind kind = ErrorKind::Other;
    int status = 0;
    QString code;
    QString message;
};

ErrorFacts errorFacts(const std::exception& error);

// One plain German sentence for the failures a household actually meets (wrong password, no
// network, a mistyped invite code…), shown above the technical error line. Empty for any other
// failure: the technical line then stands alone.
QString errorHint(const ErrorFacts& facts);
QString errorHint(std::exception_ptr error);

} // namespace zestrel

#pragma once

#include <exception>
#include <QString>

namespace zestrel {

// A failure as screens show it after their German prefix ("Fehler: " + errorText(e)).
// Backend errors read as their own description, record format errors as
// "FormatException: <message>", and any other error, including a transport failure, as
// "Exception: <message>".
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

} // namespace zestrel

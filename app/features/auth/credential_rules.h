#pragma once

#include <QString>

namespace zestrel {

// The checks the sign-in and registration forms run on submit. Each gives the message shown
// under its field, or an empty text when the content passes.

// Blanks alone are no name.
QString nameFieldMessage(const QString& name);
// Deliberately lax: the backend is the judge of real addresses.
QString emailFieldMessage(const QString& email);
// Counted on the raw content: blanks are characters of a password.
QString passwordFieldMessage(const QString& password);

} // namespace zestrel

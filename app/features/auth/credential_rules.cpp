/*
 * Checks form fields one at a time without any state; an empty result means the field passes.
 */
#include "features/auth/credential_rules.h"

namespace zestrel {

namespace {
// The message in passwordFieldMessage spells this number out, so both must change together.
constexpr qsizetype minimumPasswordLength = 6;
}

QString nameFieldMessage(const QString& name) {
    return name.trimmed().isEmpty() ? QStringLiteral("Bitte Namen eingeben") : QString();
}

QString emailFieldMessage(const QString& email) {
    // One "@" anywhere is enough: "a@" passes.
    return email.contains(QLatin1Char('@')) ? QString()
                                            : QStringLiteral("Bitte gültige E-Mail eingeben");
}

QString passwordFieldMessage(const QString& password) {
    return password.size() >= minimumPasswordLength ? QString()
                                                    : QStringLiteral("Mindestens 6 Zeichen");
}

} // namespace zestrel

#include "features/recipes/step_duration.h"

#include <limits>
#include <QRegularExpression>

namespace zestrel {

namespace {

// No word boundary after the unit on purpose: "3 Minzblätter" still offers three minutes.
// Unicode properties make "\s" accept no-break spaces, common in imported steps; digits stay
// ASCII.
constexpr auto patternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression& hoursPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(([0-9]+)\s*(?:Stunden?|Std\.?))"),
                                            patternOptions);
    return pattern;
}

const QRegularExpression& minutesPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(([0-9]+)\s*(?:Minuten?|Min\.?))"),
                                            patternOptions);
    return pattern;
}

std::optional<int> leadingDigits(const QRegularExpression& pattern, const QString& text) {
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = match.capturedView(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<int> extractMinutesFromStep(const QString& text) {
    // An hour count whose minutes would not fit an int does not parse; minutes are tried next.
    if (const auto hours = leadingDigits(hoursPattern(), text);
        hours && *hours <= std::numeric_limits<int>::max() / 60)
        return *hours * 60;
    return leadingDigits(minutesPattern(), text);
}

} // namespace zestrel

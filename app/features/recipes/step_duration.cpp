#include "features/recipes/step_duration.h"

#include <cmath>
#include <limits>
#include <QRegularExpression>

namespace zestrel {

namespace {

// No word boundary after the unit on purpose: "3 Minzblätter" still offers three minutes.
// Unicode properties make "\s" accept no-break spaces, common in imported steps; digits stay
// ASCII.
constexpr auto patternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// A decimal fraction before the hour unit counts ("1,5 Stunden" is 90 minutes, not 5 hours);
// German writes a comma, imported pages often a point.
const QRegularExpression& hoursPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(([0-9]+(?:[,.][0-9]+)?)\s*(?:Stunden?|Std\.?))"), patternOptions);
    return pattern;
}

const QRegularExpression& minutesPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(([0-9]+)\s*(?:Minuten?|Min\.?))"),
                                            patternOptions);
    return pattern;
}

// Whole minutes of the first hour count, rounded to the nearest minute; nothing when they would
// not fit an int.
std::optional<int> hourMinutes(const QString& text) {
    const QRegularExpressionMatch match = hoursPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString hours = match.captured(1);
    hours.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double minutes = std::round(hours.toDouble(&ok) * 60);
    if (!ok || minutes > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(minutes);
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
    if (const auto minutes = hourMinutes(text))
        return minutes;
    return leadingDigits(minutesPattern(), text);
}

} // namespace zestrel

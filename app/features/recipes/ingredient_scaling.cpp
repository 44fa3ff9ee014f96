#include "features/recipes/ingredient_scaling.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <QRegularExpression>

namespace zestrel {

namespace {

// Groups: the number, the whitespace after it, the rest. "\z" rather than "$", which would
// also match before a final newline. Unicode properties only widen "\s" (to no-break and other
// spaces); digits are spelled [0-9].
const QRegularExpression& leadingNumberPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([0-9]+(?:[.,][0-9]+)?)(\s*)(.*)\z)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool containsLineBreak(const QString& text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\u2028':
        case u'\u2029':
            return true;
        default:
            break;
        }
    }
    return false;
}

// German style, at most two decimals, no trailing zeros. Nothing for values that do not fit
// a 64-bit integer or are not finite.
std::optional<QString> formatNumber(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 0x1p63)
        return std::nullopt;
    const double whole = std::round(value);
    if (value == whole)
        return QString::number(static_cast<qint64>(whole));

    const double hundredths = std::round(value * 100) / 100;
    char buffer[64];
    // Shortest fixed form that reads back to the same double: it never ends in a zero after
    // the point, and a value that became whole has no point at all.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, hundredths, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    text.replace(u'.', u',');
    return text;
}

} // namespace

QString scaleAmount(const QString& amount, double factor) {
    if (containsLineBreak(amount))
        return amount;
    const QRegularExpressionMatch match = leadingNumberPattern().match(amount);
    if (!match.hasMatch())
        return amount;

    QByteArray number = match.capturedView(1).toLatin1();
    number.replace(',', '.');
    double value = 0;
    const auto [end, error] = std::from_chars(number.constBegin(), number.constEnd(), value);
    if (error != std::errc() || end != number.constEnd())
        return amount;

    std::optional<QString> scaled = formatNumber(value * factor);
    if (!scaled)
        return amount;
    scaled->append(match.capturedView(2));
    scaled->append(match.capturedView(3));
    return *std::move(scaled);
}

} // namespace zestrel

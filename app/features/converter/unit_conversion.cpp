/*
 * Converts kitchen quantities between units of one kind, from typed text to finished result lines.
 * Each unit carries its factor to a common base, so any pair converts through that base without a
 * table of pairs.
 */
#include "features/converter/unit_conversion.h"

#include <cmath>

namespace zestrel {

// The lists are built on first use and live until the program ends, so the returned reference
// stays valid. Positions in them serve as unit indexes.
const QList<KitchenUnit>& kitchenUnits(UnitKind kind) {
    static const QList<KitchenUnit> weights{
        {QStringLiteral("g"), 1.0},
        {QStringLiteral("kg"), 1000.0},
        {QStringLiteral("Unze (oz)"), 28.3495},
        {QStringLiteral("Pfund (lb)"), 453.592},
    };
    static const QList<KitchenUnit> volumes{
        {QStringLiteral("ml"), 1.0},
        {QStringLiteral("l"), 1000.0},
        {QStringLiteral("Tasse (US cup)"), 236.588},
        {QStringLiteral("EL"), 14.7868},
        {QStringLiteral("TL"), 4.92892},
        {QStringLiteral("fl oz"), 29.5735},
    };
    return kind == UnitKind::Weight ? weights : volumes;
}

double parseQuantity(const QString& text) {
    QString normalized = text;
    normalized.replace(u',', u'.');
    bool ok = false;
    // QString::toDouble reads the C locale: point only, no group separators.
    const double value = normalized.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double convertQuantity(double quantity, double fromFactor, double toFactor) {
    return quantity * fromFactor / toFactor;
}

QString formatConvertedQuantity(double value) {
    // The limit also keeps the cast within the range of qint64.
    if (value == std::round(value) && std::fabs(value) < 1e6)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'f', 2);
}

// For "500" with g selected, the lines are "0.50 kg", "17.64 Unze (oz)" and "1.10 Pfund (lb)".
QStringList conversionLines(UnitKind kind, int selectedIndex, const QString& quantityText) {
    const QList<KitchenUnit>& units = kitchenUnits(kind);
    if (selectedIndex < 0 || selectedIndex >= units.size())
        selectedIndex = 0;
    const double quantity = parseQuantity(quantityText);
    const double from = units[selectedIndex].factor;
    QStringList lines;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (i == selectedIndex)
            continue;
        lines.append(formatConvertedQuantity(convertQuantity(quantity, from, units[i].factor)) +
                     u' ' + units[i].name);
    }
    return lines;
}

} // namespace zestrel

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel {

enum class UnitKind { Weight, Volume };

// A kitchen unit and how many base units (gram or millilitre) one of it holds.
struct KitchenUnit {
    QString name;
    double factor;
};

// The fixed table of a kind, in the order of the unit chooser and of the results.
const QList<KitchenUnit>& kitchenUnits(UnitKind kind);

// A decimal comma is accepted ("2,5"); text that is not a plain finite number (including "",
// "1.000,5") gives 0.
double parseQuantity(const QString& text);

// Multiplies before dividing, so whole ratios such as 1 cup to 8 fl oz stay exact.
double convertQuantity(double quantity, double fromFactor, double toFactor);

// An integer when whole and below one million in magnitude ("1000"), else exactly two
// decimals with a point ("0.04", "1000000.00"); never grouped.
QString formatConvertedQuantity(double value);

// One line "<amount> <unit>" per unit of `kind` other than the selected one, in table order.
// A selected index outside the table counts as 0.
QStringList conversionLines(UnitKind kind, int selectedIndex, const QString& quantityText);

} // namespace zestrel

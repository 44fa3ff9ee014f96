/*
 * Keeps the chosen kind, unit and typed text, and derives unit names and results from them on each
 * read. Setters store the new state before they signal, so handlers read matching values.
 */
#include "features/converter/unit_converter_screen.h"

namespace zestrel {

UnitConverterScreen::UnitConverterScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

void UnitConverterScreen::setMode(int mode) {
    // Any value but 1 selects weights.
    const UnitKind kind = mode == 1 ? UnitKind::Volume : UnitKind::Weight;
    if (kind == kind_)
        return;
    kind_ = kind;
    // An index belongs to one kind's table, so it cannot carry over.
    unitIndex_ = 0;
    emit modeChanged();
    emit unitIndexChanged();
    emit resultsChanged();
}

QStringList UnitConverterScreen::unitNames() const {
    QStringList names;
    for (const KitchenUnit& unit : kitchenUnits(kind_))
        names.append(unit.name);
    return names;
}

void UnitConverterScreen::setUnitIndex(int index) {
    // Corrected before the comparison, so -1 with the first unit already chosen emits nothing.
    if (index < 0 || index >= kitchenUnits(kind_).size())
        index = 0;
    if (index == unitIndex_)
        return;
    unitIndex_ = index;
    emit unitIndexChanged();
    emit resultsChanged();
}

void UnitConverterScreen::setQuantityText(const QString& text) {
    if (text == quantityText_)
        return;
    quantityText_ = text;
    emit quantityTextChanged();
    emit resultsChanged();
}

QStringList UnitConverterScreen::results() const {
    return conversionLines(kind_, unitIndex_, quantityText_);
}

} // namespace zestrel

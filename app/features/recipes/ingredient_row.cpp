/*
 * Holds the text of the form's editable lines while the user types. The setters signal real
 * changes only, so a view writing back the same text triggers no further updates.
 */
#include "features/recipes/ingredient_row.h"

namespace zestrel {

IngredientRow::IngredientRow(QString name, QString amount, QObject* parent)
    : QObject(parent)
    , name_(std::move(name))
    , amount_(std::move(amount)) {}

void IngredientRow::setName(const QString& name) {
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
}

void IngredientRow::setAmount(const QString& amount) {
    if (amount_ == amount)
        return;
    amount_ = amount;
    emit amountChanged();
}

// Trims only the result, so blanks stay in the fields while typing: " 200 g " gives "200 g".
Ingredient IngredientRow::toIngredient() const {
    return Ingredient(name_.trimmed(), amount_.trimmed());
}

StepRow::StepRow(QString text, QObject* parent)
    : QObject(parent)
    , text_(std::move(text)) {}

void StepRow::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    emit textChanged();
}

} // namespace zestrel

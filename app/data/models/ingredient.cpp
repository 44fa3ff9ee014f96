/*
 * Converts an ingredient from and to its JSON object.
 */
#include "data/models/ingredient.h"

#include "data/models/row_reader.h"

#include <nlohmann/json.hpp>

namespace zestrel {

Ingredient::Ingredient(QString name, QString amount)
    : name_(std::move(name))
    , amount_(std::move(amount)) {}

Ingredient Ingredient::fromJson(const RowValue& object) {
    const RowReader row(object, "Ingredient");
    // Null and missing both become an empty string, so toJson later writes "" in their place.
    return Ingredient(row.optionalString("name").value_or(QString()),
                      row.optionalString("amount").value_or(QString()));
}

Json Ingredient::toJson() const {
    Json object = Json::object();
    // Set before "amount" to match the key order stated for the stored text.
    object["name"] = name_.toStdString();
    object["amount"] = amount_.toStdString();
    return object;
}

} // namespace zestrel

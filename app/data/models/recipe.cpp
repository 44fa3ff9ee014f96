/*
 * Turns one backend row into an immutable recipe, and a recipe back into a request body. Reading
 * goes through a single RowReader, whose errors name the record, the key and, for ingredients, the
 * element; one bad value rejects the entire recipe. Writing maps absent optionals to null and
 * empty lists to empty arrays.
 */
#include "data/models/recipe.h"

#include "data/models/format_error.h"
#include "data/models/row_reader.h"

#include <nlohmann/json.hpp>

namespace zestrel {

namespace {

// A missing or null key gives an empty list; any other value that is not an array throws in
// optionalArray.
QList<Ingredient> readIngredients(const RowReader& row) {
    QList<Ingredient> ingredients;
    const auto array = row.optionalArray("ingredients");
    if (!array)
        return ingredients;
    ingredients.reserve(qsizetype(array->size()));
    array->forEachElement([&](const RowValue& element) {
        // Checked outside the try block, so that this failure is not caught below and prefixed a
        // second time. The list's size serves as the element's index because an element is
        // appended only once it has been read: after two good ingredients, a bad third one is
        // reported as element 2.
        if (!element.isObject())
            row.fail("ingredients", "element " + std::to_string(ingredients.size()) +
                                        " must be an object, got a value of type " +
                                        std::string(element.typeName()));
        try {
            ingredients.append(Ingredient::fromJson(element));
        } catch (const FormatError& error) {
            row.fail("ingredients",
                     "element " + std::to_string(ingredients.size()) + ": " + error.what());
        }
    });
    return ingredients;
}

// Only an absent value becomes null; a string that is present but empty is sent as an empty
// string.
Json stringOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json integerOrNull(std::optional<qint64> value) {
    return value ? Json(*value) : Json(nullptr);
}

Json stringArray(const QStringList& list) {
    // Starting from an explicit array sends an empty list as []; a default-constructed Json would
    // go out as null.
    Json array = Json::array();
    for (const QString& text : list)
        array.push_back(text.toStdString());
    return array;
}

} // namespace

Recipe::Recipe(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

Recipe Recipe::fromJson(const RowValue& row) {
    const RowReader r(row, "Recipe");
    // The initialisers run in the order written, so this is also the order in which the keys are
    // looked up. The reader's cursor finds a key at once when it follows the previous one in the
    // row.
    return Recipe({
        .id = r.string("id"),
        .familyId = r.string("family_id"),
        .title = r.string("title"),
        .ingredients = readIngredients(r),
        .steps = r.stringList("steps"),
        .photoPath = r.optionalString("photo_path"),
        .categories = r.stringList("categories"),
        .servings = r.integer("servings", 4),
        .caloriesKcal = r.optionalInteger("calories_kcal"),
        .proteinG = r.optionalInteger("protein_g"),
        .carbsG = r.optionalInteger("carbs_g"),
        .fatG = r.optionalInteger("fat_g"),
        .prepTimeMinutes = r.optionalInteger("prep_time_minutes"),
        .createdBy = r.optionalString("created_by"),
        .createdAt = r.instant("created_at"),
        .updatedAt = r.instant("updated_at"),
    });
}

Json Recipe::toInsertJson() const {
    Json ingredients = Json::array();
    for (const Ingredient& ingredient : f_->ingredients)
        ingredients.push_back(ingredient.toJson());

    Json body = Json::object();
    body["family_id"] = f_->familyId.toStdString();
    body["title"] = f_->title.toStdString();
    body["ingredients"] = std::move(ingredients);
    body["steps"] = stringArray(f_->steps);
    body["photo_path"] = stringOrNull(f_->photoPath);
    body["categories"] = stringArray(f_->categories);
    body["servings"] = f_->servings;
    body["calories_kcal"] = integerOrNull(f_->caloriesKcal);
    body["protein_g"] = integerOrNull(f_->proteinG);
    body["carbs_g"] = integerOrNull(f_->carbsG);
    body["fat_g"] = integerOrNull(f_->fatG);
    body["prep_time_minutes"] = integerOrNull(f_->prepTimeMinutes);
    body["created_by"] = stringOrNull(f_->createdBy);
    return body;
}

} // namespace zestrel

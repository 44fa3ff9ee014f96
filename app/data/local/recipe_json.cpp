/*
 * Converts a recipe's ingredients and string lists to the JSON text of the local table and back.
 * Writing builds an array in list order and dumps it. Reading parses the text, checks that the
 * root is an array and converts the elements in order; the first bad one ends the read with a
 * FormatError, so a partial list is never returned.
 */
#include "data/local/recipe_json.h"

#include "data/models/format_error.h"
#include "data/models/row_value.h"

#include <nlohmann/json.hpp>

namespace zestrel {

namespace {

[[noreturn]] void fail(const char* column, const std::string& problem) {
    throw FormatError(std::string("cached_recipes.") + column + ": " + problem);
}

// Both readers keep the document in a local variable while they use the returned root.
RowValue parseArray(const JsonDocument& document, const char* column) {
    const RowValue root = document.root();
    if (!root.isArray())
        fail(column, "expected a JSON array, got a value of type " + std::string(root.typeName()));
    return root;
}

// Catches the parser's FormatError only to throw it again with the column in front.
JsonDocument parse(const QByteArray& text, const char* column) {
    try {
        return JsonDocument(text);
    } catch (const FormatError& error) {
        fail(column, error.what());
    }
}

} // namespace

std::string ingredientsJson(const QList<Ingredient>& ingredients) {
    Json array = Json::array();
    for (const Ingredient& ingredient : ingredients)
        array.push_back(ingredient.toJson());
    // An empty list gives "[]", which reads back as an empty list.
    return array.dump();
}

std::string stringArrayJson(const QStringList& strings) {
    Json array = Json::array();
    for (const QString& text : strings)
        array.push_back(text.toStdString());
    return array.dump();
}

QList<Ingredient> ingredientsFromJson(const QByteArray& text, const char* column) {
    const JsonDocument document = parse(text, column);
    const RowValue array = parseArray(document, column);
    QList<Ingredient> ingredients;
    ingredients.reserve(qsizetype(array.size()));
    array.forEachElement([&](const RowValue& element) {
        // The elements appended so far give the index of the current one, counted from 0: a bad
        // third element is reported as "element 2".
        const std::string position = "element " + std::to_string(ingredients.size());
        if (!element.isObject())
            fail(column, position + " must be an object, got a value of type " +
                             std::string(element.typeName()));
        try {
            ingredients.append(Ingredient::fromJson(element));
        } catch (const FormatError& error) {
            fail(column, position + ": " + error.what());
        }
    });
    return ingredients;
}

QStringList stringArrayFromJson(const QByteArray& text, const char* column) {
    const JsonDocument document = parse(text, column);
    const RowValue array = parseArray(document, column);
    QStringList strings;
    strings.reserve(qsizetype(array.size()));
    array.forEachElement([&](const RowValue& element) {
        // A null element is refused too, whereas an ingredient's name or amount may be null.
        if (!element.isString())
            fail(column, "element " + std::to_string(strings.size()) +
                             " must be a string, got a value of type " +
                             std::string(element.typeName()));
        const std::string_view value = element.string();
        // The length is passed along because a string_view need not end in a zero byte.
        strings.append(QString::fromUtf8(value.data(), qsizetype(value.size())));
    });
    return strings;
}

} // namespace zestrel

/*
 * Turns the first microdata recipe of a page into an object shaped like JSON-LD, so that the same
 * extraction can read both. One walk over the page finds the item; readItem then walks below it,
 * calling itself for nested items and taking plain values from attributes or text. Of the
 * collected properties only a fixed list is copied into the result.
 */
#include "core/recipe_import/microdata.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zestrel::recipe_import {
namespace {

// Items nested deeper than this are left out: no page needs them.
constexpr int maxItemDepth = 8;

// Splits at ASCII whitespace. A run of separators gives empty pieces, which are skipped: in "a  b"
// the second search starts at 2 and finds a space right there. The views point into the text
// passed in, which must outlive them.
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(" \t\n\r\f", start);
        if (end != start)
            result.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return result;
}

// The type may stand anywhere in a list of several, and only its ending is compared, with upper
// and lower case told apart.
bool isRecipeItem(const GumboNode* element) {
    if (!attribute(element, "itemscope"))
        return false;
    const auto types = attribute(element, "itemtype");
    if (!types)
        return false;
    for (const std::string_view type : tokens(*types))
        if (type.ends_with("/Recipe"))
            return true;
    return false;
}

// Lists in JSON-LD even when a page gives one value.
bool alwaysList(const std::string& property) {
    return property == "recipeIngredient" || property == "ingredients" ||
           property == "itemListElement";
}

std::string valueAttribute(const GumboNode* element, const char* name) {
    const auto value = attribute(element, name);
    return value ? std::string(trimmedAscii(*value)) : std::string();
}

// An element's value by the microdata rules: addresses and machine values come from their
// attribute, everything else from the text.
std::string propertyValue(const GumboNode* element, const std::string& property) {
    switch (element->v.element.tag) {
    case GUMBO_TAG_META:
        return valueAttribute(element, "content");
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_VIDEO:
        return valueAttribute(element, "src");
    case GUMBO_TAG_A:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_LINK:
        return valueAttribute(element, "href");
    case GUMBO_TAG_OBJECT:
        return valueAttribute(element, "data");
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_METER:
        return valueAttribute(element, "value");
    case GUMBO_TAG_TIME:
        // Without the attribute, the element's readable text is the value.
        if (attribute(element, "datetime"))
            return valueAttribute(element, "datetime");
        break;
    default:
        break;
    }
    // Instructions written as a list or paragraphs keep one step per line.
    return readableText(element, property == "recipeInstructions");
}

Json readItem(const GumboNode* scope, int depth) {
    Json properties = Json::object();
    if (const auto types = attribute(scope, "itemtype")) {
        const auto typeTokens = tokens(*types);
        if (!typeTokens.empty()) {
            const std::string_view type = typeTokens.front();
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole token stays.
            properties["@type"] = std::string(type.substr(type.rfind('/') + 1));
        }
    }
    std::vector<std::pair<std::string, Json>> values;
    forEachElement(scope, [&](const GumboNode* element) {
        const bool nested = attribute(element, "itemscope").has_value();
        const auto names = attribute(element, "itemprop");
        // At the depth limit a nested item is dropped whole: it is not read here, and the walk
        // does not enter it either, so its properties cannot land in this item.
        if (names && (!nested || depth < maxItemDepth)) {
            for (const std::string_view name : tokens(*names)) {
                const std::string property(name);
                values.emplace_back(property, nested ? readItem(element, depth + 1)
                                                     : Json(propertyValue(element, property)));
            }
        }
        // The properties inside a nested item are that item's.
        return !nested;
    });
    for (auto& [name, value] : values) {
        // Indexing creates a null slot for a new name. The first value is stored plainly and a
        // second turns the slot into a list: the steps "A" and "B" take it from "A" to ["A"] to
        // ["A","B"]. Names in alwaysList start as a list.
        Json& slot = properties[name];
        if (slot.is_null() && !alwaysList(name)) {
            slot = std::move(value);
            continue;
        }
        if (!slot.is_array())
            slot = slot.is_null() ? Json::array() : Json::array({std::move(slot)});
        slot.push_back(std::move(value));
    }
    return properties;
}

} // namespace

std::optional<Json> microdataRecipe(const HtmlDocument& document) {
    const GumboNode* item = nullptr;
    forEachElement(document.root(), [&item](const GumboNode* element) {
        if (!item && isRecipeItem(element))
            item = element;
        // Stops the descent once an item is found, but siblings already waiting are still visited,
        // hence the !item test above.
        return !item;
    });
    if (!item)
        return std::nullopt;
    const Json all = readItem(item, 0);
    Json recipe = Json::object();
    // Set by hand, as readItem keeps only the first type of the item while isRecipeItem accepts a
    // later one too.
    recipe["@type"] = "Recipe";
    static constexpr std::array read{
        "name", "recipeIngredient", "ingredients", "recipeInstructions", "recipeYield", "image"};
    for (const char* property : read)
        if (const auto found = all.find(property); found != all.end())
            recipe[property] = *found;
    return recipe;
}

} // namespace zestrel::recipe_import

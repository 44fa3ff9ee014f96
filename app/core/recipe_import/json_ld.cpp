/*
 * Finds a page's recipe in its JSON-LD scripts. The matching script elements are first gathered in
 * document order, then handled one at a time: take the text, parse it, search it. The first recipe
 * object ends the work, so later scripts are not even parsed.
 */
#include "core/recipe_import/json_ld.h"

#include "core/recipe_import/recipe_extraction.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zestrel::recipe_import {
namespace {

// The functions that read the recipe recurse into lists; a page must not be able to nest them
// until the stack runs out.
constexpr int maxJsonDepth = 256;

struct TooDeep {};

std::optional<Json> parseScript(const std::string& text) {
    try {
        Json value = Json::parse(
            text,
            [](int depth, Json::parse_event_t, Json&) {
                // Throwing ends the parse at once; returning false would only drop this value and
                // read on.
                if (depth > maxJsonDepth)
                    throw TooDeep{};
                return true;
            },
            false);
        // With exceptions switched off, a syntax error comes back as a discarded value.
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Json> jsonLdRecipe(const HtmlDocument& document) {
    std::vector<const GumboNode*> scripts;
    forEachElement(document.root(), [&scripts](const GumboNode* element) {
        if (!isElement(element, GUMBO_TAG_SCRIPT))
            return true;
        if (const auto type = attribute(element, "type"); type && *type == "application/ld+json")
            scripts.push_back(element);
        return false;
    });
    for (const GumboNode* script : scripts) {
        const std::string text(trimmedAscii(textContent(script)));
        if (text.empty())
            continue;
        const std::optional<Json> value = parseScript(text);
        if (!value)
            continue;
        // The pointer leads into value, so the recipe is copied out before value goes.
        if (const Json* recipe = findRecipeObject(*value))
            return *recipe;
    }
    return std::nullopt;
}

} // namespace zestrel::recipe_import

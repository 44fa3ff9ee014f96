/*
 * Reads a schema.org recipe object into a draft, accepting the different shapes a property can
 * take. findRecipeObject locates the object in parsed JSON; extractRecipe then passes its
 * properties to small readers that take texts, lists or objects and fall back to a default or to
 * nothing. Ingredient lines are split by one regular expression. The names it yields, with the
 * title and the page's own category, are searched for keywords to guess categories.
 */
#include "core/recipe_import/recipe_extraction.h"

#include "data/models/recipe_categories.h"

#include <nlohmann/json.hpp>
#include <QHash>
#include <QRegularExpression>

namespace zestrel {
namespace {

// One lasting null, so that member can return a reference even when there is nothing to refer to.
const Json& nullJson() {
    static const Json null;
    return null;
}

// A missing key reads as null.
const Json& member(const Json& object, const char* key) {
    // The result refers into object or to the shared null, so object must outlive it.
    if (!object.is_object())
        return nullJson();
    const auto found = object.find(key);
    return found == object.end() ? nullJson() : *found;
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// What a value reads as where text is expected: a text as it is, 2 for the number 2, JSON for
// anything else.
QString textForm(const Json& value) {
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string&>());
    // The replace handler matters: by default dump throws on a string that is not valid UTF-8.
    return fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QStringList nonEmptyTrimmedLines(const QString& text) {
    QStringList lines;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed.toString());
    }
    return lines;
}

bool hasType(const Json& object, const char* type) {
    const Json& declared = member(object, "@type");
    return declared.is_string() && declared.get_ref<const std::string&>() == type;
}

// Group 1 the number, group 2 letters right after it, group 3 the rest. "\z" and the explicit
// line-break class keep "$" and "." from matching at or across a line break.
const QRegularExpression& ingredientLinePattern() {
    // "1,5 kg Mehl" gives "1,5", "kg" and "Mehl". The pattern is built once and shared by all
    // lines.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]+)?)\\s*([a-zA-ZäöüßÄÖÜ]*)\\s*"
                       "([^\\n\\r\\x{2028}\\x{2029}]*)\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Lower-case keywords per category; "Sonstiges" has none and is never guessed.
const QHash<QString, QStringList>& categoryKeywords() {
    // The keys must be spelled as in recipeCategories(), since guessCategories looks them up by
    // those names.
    static const QHash<QString, QStringList> keywords{
        {QStringLiteral("Frühstück"),
         {QStringLiteral("frühstück"), QStringLiteral("breakfast"), QStringLiteral("porridge"),
          QStringLiteral("müsli"), QStringLiteral("granola"), QStringLiteral("pancake"),
          QStringLiteral("pfannkuchen"), QStringLiteral("omelett"), QStringLiteral("rührei")}},
        {QStringLiteral("Vorspeise"),
         {QStringLiteral("vorspeise"), QStringLiteral("appetizer"), QStringLiteral("starter"),
          QStringLiteral("suppe"), QStringLiteral("soup")}},
        {QStringLiteral("Dessert"),
         {QStringLiteral("dessert"), QStringLiteral("nachspeise"), QStringLiteral("nachtisch"),
          QStringLiteral("kuchen"), QStringLiteral("cake"), QStringLiteral("torte"),
          QStringLiteral("süßspeise"), QStringLiteral("pudding"), QStringLiteral("eis"),
          QStringLiteral("cookie"), QStringLiteral("keks")}},
        {QStringLiteral("Snack"), {QStringLiteral("snack"), QStringLiteral("fingerfood")}},
        {QStringLiteral("Getränk"),
         {QStringLiteral("getränk"), QStringLiteral("drink"), QStringLiteral("cocktail"),
          QStringLiteral("smoothie"), QStringLiteral("saft"), QStringLiteral("juice"),
          QStringLiteral("shake"), QStringLiteral("limonade")}},
        {QStringLiteral("Fitness"),
         {QStringLiteral("fitness"), QStringLiteral("protein"), QStringLiteral("low carb"),
          QStringLiteral("lowcarb"), QStringLiteral("gesund"), QStringLiteral("healthy"),
          QStringLiteral("diet"), QStringLiteral("kalorienarm")}},
        {QStringLiteral("Hauptgericht"),
         {QStringLiteral("hauptgericht"), QStringLiteral("hauptspeise"),
          QStringLiteral("main course"), QStringLiteral("dinner"), QStringLiteral("lunch"),
          QStringLiteral("mittagessen"), QStringLiteral("abendessen")}},
    };
    return keywords;
}

} // namespace

// Searches depth first and returns a pointer into value, valid only as long as value is. An object
// is checked itself before its "@graph"; its other members are not searched, so a recipe under
// another key is not found.
const Json* findRecipeObject(const Json& value) {
    if (value.is_object()) {
        const Json& type = member(value, "@type");
        if (type.is_string() && type.get_ref<const std::string&>() == "Recipe")
            return &value;
        if (type.is_array())
            for (const Json& entry : type)
                if (entry.is_string() && entry.get_ref<const std::string&>() == "Recipe")
                    return &value;
        if (const Json& graph = member(value, "@graph"); graph.is_array())
            return findRecipeObject(graph);
        return nullptr;
    }
    if (value.is_array())
        for (const Json& element : value)
            if (const Json* found = findRecipeObject(element))
                return found;
    return nullptr;
}

std::optional<QString> asString(const Json& value) {
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string&>()).trimmed();
    // Only the first element counts: ["A","B"] gives "A", and a number in first place gives
    // nothing even if a text follows.
    if (value.is_array() && !value.empty())
        return asString(value.front());
    return std::nullopt;
}

QStringList asStringList(const Json& value) {
    if (value.is_string())
        return nonEmptyTrimmedLines(fromUtf8(value.get_ref<const std::string&>()));
    QStringList texts;
    // Elements are not split at line breaks, and one that is no text is kept in its textForm: 2
    // becomes "2".
    if (value.is_array())
        for (const Json& element : value)
            if (QString text = textForm(element).trimmed(); !text.isEmpty())
                texts.append(std::move(text));
    return texts;
}

QStringList extractSteps(const Json& value) {
    if (value.is_string())
        return nonEmptyTrimmedLines(fromUtf8(value.get_ref<const std::string&>()));
    QStringList steps;
    // extractStepsFromItem calls back here for sections, so nested lists of steps come out flat
    // and in page order.
    if (value.is_array())
        for (const Json& item : value)
            steps += extractStepsFromItem(item);
    return steps;
}

QStringList extractStepsFromItem(const Json& item) {
    if (item.is_string())
        return {fromUtf8(item.get_ref<const std::string&>()).trimmed()};
    if (!item.is_object())
        return {};
    // A section adds the steps it holds and not its own name: a section "Teig" with the step
    // "Kneten" gives just "Kneten".
    if (const Json& elements = member(item, "itemListElement");
        hasType(item, "HowToSection") && elements.is_array())
        return extractSteps(elements);
    const Json* text = &member(item, "text");
    // The name stands in only for a missing or null text; an empty text gives no step.
    if (text->is_null())
        text = &member(item, "name");
    if (text->is_string())
        if (QString step = fromUtf8(text->get_ref<const std::string&>()).trimmed(); !step.isEmpty())
            return {step};
    return {};
}

qint64 extractServings(const Json& value) {
    std::optional<QString> text = asString(value);
    // asString gives nothing for a number or for a list that starts with one, so the JSON form is
    // searched instead: [4,"4 Portionen"] yields 4.
    if (!text && !value.is_null())
        text = textForm(value);
    if (!text)
        return 4;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Only the first run of ASCII digits is used: "4-6 Portionen" gives 4.
    const auto begin = std::find_if(text->cbegin(), text->cend(), isDigit);
    const auto end = std::find_if_not(begin, text->cend(), isDigit);
    bool ok = false;
    // A run too long for qint64 leaves ok false, and the default of 4 is returned.
    const qint64 count = QStringView(begin, end).toLongLong(&ok);
    return begin != end && ok ? count : 4;
}

std::optional<QString> extractImageUrl(const Json& value) {
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string&>());
    if (value.is_array() && !value.empty())
        return extractImageUrl(value.front());
    // A "url" that is not a text gives no photo rather than failing the import: a missing
    // photo never does.
    if (const Json& url = member(value, "url"); value.is_object() && url.is_string())
        return fromUtf8(url.get_ref<const std::string&>());
    return std::nullopt;
}

Ingredient parseIngredientLine(const QString& line) {
    const QRegularExpressionMatch match = ingredientLinePattern().match(line);
    // Group 3 must hold something: "3 Eier" matches with "Eier" taken as the unit, and is
    // therefore kept whole as the name, with an empty amount.
    if (match.hasMatch() && !match.capturedView(3).isEmpty())
        return Ingredient(match.captured(3), match.captured(1) + match.captured(2));
    return Ingredient(line, QString());
}

QStringList guessCategories(const QStringList& ingredientNames,
                            const std::optional<QString>& recipeCategory, const QString& title) {
    // Lower-cased in one go, since the keywords are lower-case and contains tells the cases apart.
    const QString text = (QStringList{title, recipeCategory.value_or(QString())} + ingredientNames)
                             .join(u' ')
                             .toLower();
    QStringList guessed;
    for (const QString& category : recipeCategories()) {
        // A category without keywords gets an empty list here, and any_of over nothing is false.
        const QStringList keywords = categoryKeywords().value(category);
        if (std::any_of(keywords.cbegin(), keywords.cend(),
                        [&text](const QString& keyword) { return text.contains(keyword); }))
            guessed.append(category);
    }
    return guessed;
}

ExtractedRecipe extractRecipe(const Json& recipe) {
    ExtractedRecipe draft;
    draft.title = asString(member(recipe, "name")).value_or(QStringLiteral("Importiertes Rezept"));
    // recipeIngredient wins whenever it is present and not null, even as an empty list;
    // ingredients is read only in its absence.
    const Json& listed = member(recipe, "recipeIngredient");
    QStringList names;
    for (const QString& line :
         asStringList(listed.is_null() ? member(recipe, "ingredients") : listed)) {
        draft.ingredients.append(parseIngredientLine(line));
        names.append(draft.ingredients.constLast().name());
    }
    draft.steps = extractSteps(member(recipe, "recipeInstructions"));
    draft.servings = extractServings(member(recipe, "recipeYield"));
    draft.imageUrl = extractImageUrl(member(recipe, "image"));
    // Comes after the title and the ingredients, as it needs both.
    draft.categories =
        guessCategories(names, asString(member(recipe, "recipeCategory")), draft.title);
    return draft;
}

} // namespace zestrel

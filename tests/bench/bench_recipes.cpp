// Costs on the recipe paths that run per screen rebuild or per backend read: scaling the
// amounts of a large recipe, and turning a large "recipes" result set into records compared
// with parsing the JSON text alone.

#include "data/models/recipe.h"
#include "data/models/recipe_categories.h"
#include "data/models/row_list.h"
#include "features/recipes/ingredient_scaling.h"
#include "run_times.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

using namespace zestrel;

namespace {

// Small deterministic generator: the same text on every run and every standard library.
class Sequence {
public:
    // Advances a 64-bit linear congruential generator. The unsigned multiplication and addition
    // wrap modulo 2^64, which C++ defines, so no overflow check is needed. The state is never
    // reset, so an added, removed or moved draw changes all the data drawn after it.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift drops the low 33 bits, which have short periods in this kind of generator (the
        // lowest bit just alternates). What remains is 31 bits, so the result lies between 0 and
        // 2^31 - 1.
        return std::uint32_t(state_ >> 33);
    }
    // Both ends are included: between(8, 15) takes next() % 8, which is 0 to 7, and adds 8. The
    // caller must pass low <= high; with high one below low the divisor would be zero.
    int between(int low, int high) { return low + int(next() % std::uint32_t(high - low + 1)); }
    // Returns a reference into the array, so the array must outlive its use; the tables below are
    // constants and do. N must be at least 1, because it is the divisor.
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items) {
        return items[next() % N];
    }

private:
    // A fixed start value, so two Sequence objects yield the same draws. The benchmarks that need
    // random data own separate ones and cannot shift each other's input.
    std::uint64_t state_ = 0x5EED5EEDULL;
};

constexpr std::array<const char*, 12> titleStarts{
    "Omas",       "Schnelle", "Cremige",     "Würzige",   "Leichte", "Herbstliche",
    "Bayerische", "Vegane",   "Überbackene", "Knusprige", "Feine",   "Rustikale"};
constexpr std::array<const char*, 16> dishes{
    "Kürbissuppe",       "Käsespätzle",   "Rinderrouladen",  "Apfelkuchen",
    "Linsensuppe",       "Gemüselasagne", "Kartoffelgratin", "Hähnchencurry",
    "Zwetschgendatschi", "Flammkuchen",   "Spinatknödel",    "Rote-Bete-Salat",
    "Gulasch",           "Bircher Müsli", "Quarkauflauf",    "Grünkohl mit Pinkel"};
constexpr std::array<const char*, 8> titleEnds{"",
                                               "",
                                               "mit Röstzwiebeln",
                                               "vom Blech",
                                               "nach Art des Hauses",
                                               "mit Kräuterquark",
                                               "für Eilige",
                                               "mit Salzkartoffeln"};
constexpr std::array<const char*, 24> ingredientNames{"Mehl",
                                                      "Eier",
                                                      "Butter",
                                                      "Zucker",
                                                      "Milch",
                                                      "Zwiebeln",
                                                      "Knoblauchzehen",
                                                      "Bergkäse, gerieben",
                                                      "Sahne",
                                                      "Kartoffeln, festkochend",
                                                      "Möhren",
                                                      "Lauch",
                                                      "Hokkaido-Kürbis",
                                                      "Gemüsebrühe",
                                                      "Rinderhüfte",
                                                      "Olivenöl",
                                                      "Salz",
                                                      "Pfeffer, frisch gemahlen",
                                                      "Muskatnuss",
                                                      "Petersilie",
                                                      "Schmand",
                                                      "Äpfel",
                                                      "Zimt",
                                                      "Backpulver"};
// Mixes whole numbers, decimal commas, a fraction, a range and words without a number, so that
// scaling meets different forms of text. The generated rows draw from the same table.
constexpr std::array<const char*, 20> amounts{
    "200 g",  "1,5 kg", "2 EL",           "1 TL",   "1 Prise", "etwas",  "3",
    "250 ml", "1/2 TL", "400 g",          "0,5 l",  "2-3",     "1 Bund", "125 g",
    "75 ml",  "1 Dose", "nach Geschmack", "2,5 EL", "500 g",   "1 Msp."};
constexpr std::array<const char*, 14> stepTexts{
    "Den Backofen auf 180 Grad Ober- und Unterhitze vorheizen und eine Auflaufform mit etwas "
    "Butter ausstreichen.",
    "Die Zwiebeln schälen, fein würfeln und in einer großen Pfanne mit Öl glasig anschwitzen.",
    "Mehl, Eier und eine Prise Salz zu einem glatten Teig verrühren und 20 Minuten ruhen lassen.",
    "Das Gemüse putzen, waschen und in gleichmäßige Stücke schneiden, damit alles gleichzeitig "
    "gar wird.",
    "Mit der Brühe ablöschen, aufkochen lassen und bei mittlerer Hitze etwa 25 Minuten köcheln.",
    "Die Sahne unterrühren und alles mit Salz, Pfeffer und frisch geriebener Muskatnuss "
    "abschmecken.",
    "Den Teig portionsweise in kochendes Salzwasser schaben und die Spätzle abschöpfen, sobald "
    "sie oben schwimmen.",
    "Abwechselnd Spätzle und Käse in die Form schichten und mit Röstzwiebeln bestreuen.",
    "Im vorgeheizten Ofen 35 Min. goldbraun backen und vor dem Anschneiden kurz ruhen lassen.",
    "Das Fleisch von allen Seiten kräftig anbraten, herausnehmen und beiseitestellen.",
    "Alles zurück in den Topf geben, zudecken und 2 Std. bei kleiner Hitze schmoren lassen.",
    "Die Äpfel schälen, entkernen, in dünne Spalten schneiden und mit Zimt und Zucker mischen.",
    "Mit Petersilie bestreuen und sofort servieren; Reste halten sich abgedeckt zwei Tage im "
    "Kühlschrank.",
    "Die Suppe fein pürieren, durch ein Sieb streichen und nochmals kurz erhitzen."};

// Joins 32 random hex digits, with a dash before digits 8, 12, 16 and 20 (counted from 0). That
// gives groups of 8, 4, 4, 4 and 12 digits, 36 characters in all. The version and variant digits
// are random too, so the text has the shape of a UUID but follows no particular version.
std::string uuid(Sequence& random) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            text += '-';
        text += hex[random.next() % 16];
    }
    return text;
}

// Days stop at 28, so the date exists in all months. A result such as
// 2024-03-07T09:05:02.000123+00:00 has 32 characters and, with the terminating zero, fits in the
// 40-byte buffer.
std::string timestamp(Sequence& random) {
    char text[40];
    std::snprintf(text, sizeof text, "2024-%02d-%02dT%02d:%02d:%02d.%06d+00:00",
                  random.between(1, 12), random.between(1, 28), random.between(0, 23),
                  random.between(0, 59), random.between(0, 59), random.between(0, 999999));
    return text;
}

// One value in five is null, so the mapping also meets missing nutrition values and times. A null
// takes one draw and a number takes two.
Json optionalNumber(Sequence& random, int low, int high) {
    return random.between(0, 4) == 0 ? Json(nullptr) : Json(random.between(low, high));
}

// About 2 MB: 1,000 rows as the backend sends them for one family.
const std::string& recipeRowsText() {
    // The text is built on the first call and kept for the rest of the process. Both row
    // benchmarks therefore read the same bytes, and they fetch the text before their timed loops,
    // so generating it is not measured.
    static const std::string text = [] {
        Sequence random;
        const std::string familyId = uuid(random);
        const QStringList& categoryNames = recipeCategories();
        Json rows = Json::array();
        for (int i = 0; i < 1000; ++i) {
            const std::string id = uuid(random);
            std::string title = std::string(random.pick(titleStarts)) + ' ' + random.pick(dishes);
            // An empty ending is skipped together with its space, so the title does not end in a
            // blank.
            if (const std::string end = random.pick(titleEnds); !end.empty())
                title += ' ' + end;

            Json ingredients = Json::array();
            // The count is drawn once, in the loop's initialiser, and then counted down: 8 to 15
            // ingredients per recipe. Drawing in the condition instead would change the limit on
            // each pass.
            for (int n = random.between(8, 15); n > 0; --n)
                ingredients.push_back(
                    {{"name", random.pick(ingredientNames)}, {"amount", random.pick(amounts)}});
            Json steps = Json::array();
            for (int n = random.between(5, 10); n > 0; --n) {
                std::string step = random.pick(stepTexts);
                // About one step in three gets a second sentence, so the lengths of the strings
                // vary.
                if (random.between(0, 2) == 0)
                    step = step + ' ' + random.pick(stepTexts);
                steps.push_back(std::move(step));
            }
            Json categories = Json::array();
            // One to three categories, drawn independently, so a recipe can name the same one
            // twice. The index runs from 0 to 7, so recipeCategories() must hold at least eight
            // names.
            for (int n = random.between(1, 3); n > 0; --n)
                categories.push_back(categoryNames.at(random.between(0, 7)).toStdString());

            Json row = Json::object();
            row["id"] = id;
            row["family_id"] = familyId;
            row["title"] = title;
            row["ingredients"] = std::move(ingredients);
            row["steps"] = std::move(steps);
            // About a third of the recipes have no photo; the others get a path made of the family
            // id, the recipe id and a fixed file name.
            row["photo_path"] = random.between(0, 2) == 0
                                    ? Json(nullptr)
                                    : Json(familyId + '/' + id + "/photo.jpg");
            row["categories"] = std::move(categories);
            row["servings"] = random.between(1, 8);
            row["calories_kcal"] = optionalNumber(random, 120, 1200);
            row["protein_g"] = optionalNumber(random, 2, 80);
            row["carbs_g"] = optionalNumber(random, 5, 150);
            row["fat_g"] = optionalNumber(random, 1, 90);
            row["prep_time_minutes"] = optionalNumber(random, 5, 180);
            row["created_by"] = uuid(random);
            row["created_at"] = timestamp(random);
            row["updated_at"] = timestamp(random);
            rows.push_back(std::move(row));
        }
        // dump() without an indent writes compact JSON on one line. It throws on invalid UTF-8, so
        // the tables above must stay UTF-8 encoded.
        return rows.dump();
    }();
    return text;
}

// Picks the 40 amounts and converts them to QString before the loop, leaving just the scaling in
// the timed part. The table has 20 entries, so some texts are bound to repeat.
void BM_ScaleAmounts40(benchmark::State& state) {
    Sequence random;
    QStringList recipeAmounts;
    for (int i = 0; i < 40; ++i)
        recipeAmounts.append(QString::fromUtf8(random.pick(amounts)));
    for (auto _ : state) {
        // The factor is 1.5, as for going from four servings to six. It needs the 6.0: the integer
        // division 6 / 4 would give 1.
        for (const QString& amount : recipeAmounts)
            benchmark::DoNotOptimize(scaleAmount(amount, 6.0 / 4));
    }
    // Counts amounts, 40 per iteration, so the reported rate is per amount and not per recipe.
    state.SetItemsProcessed(state.iterations() * recipeAmounts.size());
}
BENCHMARK(BM_ScaleAmounts40);

// The baseline for the ratio printed by main. An iteration includes destroying the parsed
// document, because the temporary dies at the end of the statement.
void BM_RecipeRowsParse(benchmark::State& state) {
    const std::string& text = recipeRowsText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
    state.counters["json_bytes"] = double(text.size());
}
// Ten repetitions, with the result of bench::fastest added as the statistic "min". main looks the
// times up by the function's name as a string, so renaming the function means changing that string
// too.
BENCHMARK(BM_RecipeRowsParse)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

// As a repository reads a response it owns: the parsed rows are handed over to the mapping.
void BM_RecipeRowsParseAndMap(benchmark::State& state) {
    // Parses afresh in each iteration, because the temporary document is passed on as an rvalue
    // that the mapping may empty. The measured time is thus parsing plus mapping: a ratio of 1.25
    // to the baseline would mean that mapping adds a quarter of the parse time.
    const std::string& text = recipeRowsText();
    for (auto _ : state)
        benchmark::DoNotOptimize(fromJsonList<Recipe>(Json::parse(text)));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
// Registered with the same unit, repetitions and statistic as the baseline, so that the two times
// can be divided by each other.
BENCHMARK(BM_RecipeRowsParseAndMap)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // Read first, while the command line is still as the user typed it.
    const auto options = bench::outputOptions(argc, argv);
    if (!bench::initializeInterleaved(argc, argv))
        return 1;
    // Stays alive after the run, because the ratio is computed from the times it collected.
    bench::RunTimesReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // From the fastest CPU times of this run.
    bench::printRatio("(parse + fromJsonList<Recipe>) / parse",
                      reporter.times("BM_RecipeRowsParseAndMap").cpu,
                      reporter.times("BM_RecipeRowsParse").cpu, 1.30);
    // The ratio does not influence the exit code; a script that wants to judge it has to read the
    // output.
    return 0;
}

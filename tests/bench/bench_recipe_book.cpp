// The recipe book of a family with 1,000 recipes: time to lay it out and the process's peak
// memory, against the goals of 3 s and 300 MB.

#include "core/pdf_export/recipe_book_pdf.h"
#include "run_times.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <QStringList>
#include <sys/resource.h>

using namespace zestrel;

namespace {

// Recipes of a realistic size: eight ingredients, six steps of a few lines, all facts given.
QList<Recipe> familyRecipes(int count) {
    // Twelve words are drawn by index modulo 12. In the title the indexes i and i * 7 + 3 differ
    // by 6i + 3, which is odd, so the two words are never the same: recipe 0 is "Zwiebel mit Mehl
    // Nr. 0". As 7919 shares no factor with 1000, a thousand recipes get a thousand different
    // numbers in scattered order (0, 919, 838).
    const QStringList words{"Zwiebel", "Knoblauch", "Butter", "Mehl", "Milch",   "Käse",
                            "Tomaten", "Basilikum", "Öl",     "Salz", "Pfeffer", "Nudeln"};
    QList<Recipe> recipes;
    recipes.reserve(count);
    for (int i = 0; i < count; ++i) {
        Recipe::Fields fields;
        fields.id = QStringLiteral("recipe-%1").arg(i);
        fields.familyId = QStringLiteral("family");
        fields.title = QStringLiteral("%1 mit %2 Nr. %3")
                           .arg(words[i % words.size()], words[(i * 7 + 3) % words.size()])
                           .arg((i * 7919) % 1000);
        // Eight neighbours out of twelve words, so no ingredient repeats within a recipe; the
        // amounts run from 10 g to 360 g.
        for (int k = 0; k < 8; ++k)
            fields.ingredients.append(
                Ingredient(words[(i + k) % words.size()], QStringLiteral("%1 g").arg(50 * k + 10)));
        for (int k = 0; k < 6; ++k)
            fields.steps.append(
                QStringLiteral("Die %1 fein schneiden und mit %2 in einer Pfanne "
                               "bei mittlerer Hitze etwa %3 Minuten anbraten, "
                               "dabei immer wieder umrühren und abschmecken.")
                    .arg(words[(i + k) % words.size()], words[(i + 2 * k) % words.size()])
                    .arg(5 + k));
        fields.categories = {QStringLiteral("Hauptgericht"), QStringLiteral("Fitness")};
        // The remainders vary the facts from recipe to recipe: 2 to 5 servings, 400 to 699 kcal,
        // 15 to 74 minutes.
        fields.servings = 2 + i % 4;
        fields.caloriesKcal = 400 + i % 300;
        fields.proteinG = 20;
        fields.carbsG = 45;
        fields.fatG = 12;
        fields.prepTimeMinutes = 15 + i % 60;
        recipes.append(Recipe(std::move(fields)));
    }
    return recipes;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence one division by 1024. It is a high-water mark that
    // never falls, so it covers all the process has done up to the call.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RecipeBookPdf(benchmark::State& state) {
    // Built before the loop, so making the recipes is not timed, though their memory counts
    // towards the peak.
    const QList<Recipe> recipes = familyRecipes(static_cast<int>(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray document = buildRecipesPdf(recipes);
        bytes = document.size();
        benchmark::DoNotOptimize(document.constData());
    }
    state.counters["pdf_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakMegabytes();
}
// One document per repetition; the three repetitions are reported only as aggregates, with the
// fastest added as "min".
BENCHMARK(BM_RecipeBookPdf)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // Read before Initialize, which removes the flags it recognises from argv; whatever is left
    // after that ends the program with 1.
    const auto options = bench::outputOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RunTimesReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Times in milliseconds against the 3 s goal; the whole process's peak against 300 MB.
    bench::printRatio("PDF of 1,000 recipes / 3 s", reporter.times("BM_RecipeBookPdf").real, 3000,
                      1.0);
    // Read after the last repetition, so the recipes, the layout and the library itself are all in
    // the figure.
    bench::printRatio("peak memory of the process / 300 MB", peakMegabytes(), 300, 1.0);
    return 0;
}

// The recipe screens' work per user action: a keystroke in the search over 10,000 recipes (the
// filter and the list model following it), against 5 ms; the detail screen's lines for a
// recipe of 60 ingredients at new servings, against 2 ms; and the resident memory with 10,000
// recipes in the list model.

#include "features/recipes/recipe_detail_lines.h"
#include "features/recipes/recipe_filters.h"
#include "features/recipes/recipe_list_model.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <QCoreApplication>
#include <string>

using namespace zestrel;

namespace {

const QStringList words{"Tomate",  "Zwiebel", "Knoblauch", "Nudeln",    "Reis",   "Hähnchen",
                        "Paprika", "Sahne",   "Käse",      "Kartoffel", "Linsen", "Spinat"};

QList<Recipe> recipes(int count, int ingredientsEach) {
    QList<Recipe> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QList<Ingredient> ingredients;
        for (int k = 0; k < ingredientsEach; ++k)
            ingredients.append(Ingredient(words.at((i + k) % words.size()) + QString::number(k),
                                          QStringLiteral("%1 g").arg(50 + k * 25)));
        list.append(Recipe(Recipe::Fields{
            .id = QStringLiteral("r%1").arg(i),
            .familyId = QStringLiteral("f"),
            .title = words.at(i % words.size()) + QStringLiteral("-Pfanne Nr. %1").arg(i),
            .ingredients = std::move(ingredients),
            .steps = {QStringLiteral("Schneiden."), QStringLiteral("Braten.")},
            .categories = {QStringLiteral("Hauptgericht")},
            .caloriesKcal = 540,
            .proteinG = 31,
        }));
    }
    return list;
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Each keystroke of "tomate" and back: filter, then the model applies the difference.
void BM_SearchKeystroke10000(benchmark::State& state) {
    const RecipeSearchIndex index(recipes(10000, 8));
    RecipeListModel model(QStringLiteral("f"));
    model.setRecipes(index.recipes());
    const QStringList typed{"t",     "to",   "tom", "toma", "tomat", "tomate",
                            "tomat", "toma", "tom", "to",   "t",     ""};
    qsizetype step = 0;
    for (auto _ : state) {
        RecipeFilter filter;
        filter.search = typed.at(step++ % typed.size());
        model.setRecipes(filterRecipes(index, filter, {}));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["goal_ms"] = 5;
}
BENCHMARK(BM_SearchKeystroke10000)->Unit(benchmark::kMillisecond);

// The servings stepper: every ingredient line and the nutrition at the new factor.
void BM_DetailScaling60(benchmark::State& state) {
    const Recipe recipe = recipes(1, 60).first();
    qint64 servings = 5;
    for (auto _ : state) {
        const double factor = servingsFactor(recipe.servings(), servings);
        QStringList lines;
        for (const Ingredient& ingredient : recipe.ingredients())
            lines.append(ingredientLine(ingredient, factor));
        lines += nutritionLines(recipe, factor);
        benchmark::DoNotOptimize(lines);
        servings = servings % 12 + 1;
    }
    state.counters["goal_ms"] = 2;
}
BENCHMARK(BM_DetailScaling60)->Unit(benchmark::kMicrosecond);

void BM_ResidentWith10000Listed(benchmark::State& state) {
    const double before = residentMegabytes();
    for (auto _ : state) {
        RecipeListModel model(QStringLiteral("f"));
        model.setRecipes(recipes(10000, 8));
        state.counters["rss_added_MB"] = residentMegabytes() - before;
        state.counters["rss_MB"] = residentMegabytes();
    }
}
BENCHMARK(BM_ResidentWith10000Listed)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The share image of a recipe with a photo and its steps at 2.5×: the card rendered in the
// shell's window (offscreen), and the whole share up to the file handed over, against 300 ms.

#include "features/share_image/share_recipe_image.h"
#include "run_times.h"
#include "shell_window.h"
#include "support/await_task.h"

#include <benchmark/benchmark.h>
#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace zestrel;
using testing::awaitTask;

namespace {

// Set by main before the benchmarks run, and points at a window on main's stack, so it can be used
// only from inside a benchmark.
testing::ShellWindow* shell = nullptr;

Recipe cardRecipe() {
    Recipe::Fields fields{.id = "r", .familyId = "f", .title = "Omas Apfelkuchen mit Streuseln"};
    for (int k = 0; k < 10; ++k)
        fields.ingredients.append(Ingredient(QStringLiteral("Zutat %1").arg(k), "200 g"));
    for (int k = 0; k < 8; ++k)
        fields.steps.append(QStringLiteral("Den Teig rühren, in die Form geben und bei 180 Grad "
                                           "backen, bis er goldbraun ist (Schritt %1).")
                                .arg(k + 1));
    fields.categories = {"Dessert"};
    fields.prepTimeMinutes = 60;
    return Recipe(std::move(fields));
}

// Encodes a gradient rather than one flat colour, so the JPEG has detail to code. Each channel
// wraps at 256: pixel (300, 10) is red 44, green 10, blue 54.
QByteArray photo() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void BM_RenderShareCard(benchmark::State& state) {
    // The photo is encoded and made into the card's band before the loop, so only the rendering is
    // timed.
    ShareCardContent content(cardRecipe(), true, ShareCardContent::photoBand(photo()));
    for (auto _ : state) {
        const QImage image =
            awaitTask(renderRecipeShareCard(shell->view()->rootObject(), &content));
        // A wrong width fails the run; the reporter keeps no time for a failed run, so the ratio
        // then prints as not measured.
        if (image.width() != 1050)
            state.SkipWithError("the card is not 1050 pixels wide");
    }
}
// Three repetitions of five renders each. The reporter keeps the min aggregate, here the best
// average of five, and main reads it back by the function's name.
BENCHMARK(BM_RenderShareCard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

void BM_ShareRecipeAsImage(benchmark::State& state) {
    const QByteArray bytes = photo();
    QTemporaryDir dir;
    services::RecordingShare share;
    // Each iteration starts from the encoded bytes, so decoding the photo counts here, as does
    // building the recipe.
    for (auto _ : state)
        awaitTask(shareRecipeAsImage(shell->view()->rootObject(), cardRecipe(), true, bytes,
                                     {&share, dir.path(), {}}));
}
BENCHMARK(BM_ShareRecipeAsImage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Read before Initialize, which removes the flags it knows from argv.
    const auto options = bench::outputOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    testing::ShellWindow window;
    if (!window.loaded())
        return 1;
    shell = &window;
    bench::RunTimesReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Milliseconds against the 300 ms goal; both include the frame and the 50 ms pause.
    bench::printRatio("card render at 2.5x / 300 ms", reporter.times("BM_RenderShareCard").real,
                      300, 1.0);
    // A time of 240 prints as 0.80 and meets the target, 330 as 1.10 and misses it.
    bench::printRatio("share image, photo decode to file handed over / 300 ms",
                      reporter.times("BM_ShareRecipeAsImage").real, 300, 1.0);
    return 0;
}

// Start to first frame of quirlo_app against a minimal Qt Quick program with the same content,
// both offscreen, over 20 process starts each: the medians, and as the ratio the median of the
// ratios of each pair of starts (interleaved, so that drift of the machine hits both alike), and
// the resident memory once the first screen is up. quirlo_app
// runs once with a module of that same content (the cost of host and engine) and, when its
// bundle holds the application module, once with the real application (backend unreachable:
// the start does not wait for the network). For scale, the minimal program also shows a bare
// sign-in page of stock Qt Quick Controls in the Material style, and the same page on bare
// QtQuick.Templates controls, the behaviour layer the app's own controls are built on.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

namespace {

constexpr int starts = 20;

// The application's ratio, printed after the table against its goal.
double applicationRatio = 0;

struct Start {
    double milliseconds = 0;
    double peakKilobytes = 0;
    double residentKilobytes = 0;
};

struct Program {
    QString path;
    QStringList arguments;
    QString controlsStyle; // none when empty
};

std::optional<Start> startOnce(const Program& program) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZESTREL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    if (!program.controlsStyle.isEmpty())
        environment.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), program.controlsStyle);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, program.arguments);
    QByteArray output;
    static const QRegularExpression firstFrame(
        QStringLiteral("first frame VmHWM=(\\d+) VmRSS=(\\d+)"));
    QRegularExpressionMatch match;
    while (!(match = firstFrame.match(QString::fromUtf8(output))).hasMatch()) {
        if (!process.waitForReadyRead(30000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        output += process.readAllStandardOutput();
    }
    Start start;
    start.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    start.peakKilobytes = match.captured(1).toDouble();
    start.residentKilobytes = match.captured(2).toDouble();
    process.waitForFinished(30000);
    return start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A copy of quirlo_app with `module` as its data/app.so.
struct Bundle {
    QTemporaryDir directory;
    Program program;

    explicit Bundle(const QString& module) {
        program.path = directory.filePath(QStringLiteral("quirlo_app"));
        QFile::copy(QStringLiteral(QUIRLO_APP), program.path);
        QDir(directory.path()).mkdir(QStringLiteral("data"));
        QFile::link(module, directory.filePath(QStringLiteral("data/app.so")));
    }
};

bool isApplicationModule(const QString& path) {
    QLibrary library(path);
    return library.load() && library.resolve("zestrel_module_main");
}

double measure(benchmark::State& state, const Program& subject) {
    const Program minimal{QStringLiteral(MINIMAL_QUICK), {}};
    std::vector<double> subjectTimes, minimalTimes, ratios, peak, resident, minimalResident;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            const auto measured = startOnce(subject);
            const auto baseline = startOnce(minimal);
            if (!measured || !baseline) {
                state.SkipWithError("a program did not report its first frame");
                return 0;
            }
            subjectTimes.push_back(measured->milliseconds);
            ratios.push_back(measured->milliseconds / baseline->milliseconds);
            peak.push_back(measured->peakKilobytes);
            resident.push_back(measured->residentKilobytes);
            minimalTimes.push_back(baseline->milliseconds);
            minimalResident.push_back(baseline->residentKilobytes);
        }
    }
    state.counters["first_frame_ms"] = median(subjectTimes);
    state.counters["minimal_ms"] = median(minimalTimes);
    state.counters["ratio"] = median(ratios);
    state.counters["rss_kB"] = median(resident);
    state.counters["peak_rss_kB"] = median(peak);
    state.counters["minimal_rss_kB"] = median(minimalResident);
    return median(ratios);
}

void hostAndEngine(benchmark::State& state) {
    const Bundle bundle{QStringLiteral(STARTUP_MODULE)};
    measure(state, bundle.program);
}

void controlsPage(benchmark::State& state) {
    measure(state, Program{QStringLiteral(MINIMAL_QUICK),
                           {QStringLiteral("ControlsRoot.qml")},
                           QStringLiteral("Material")});
}

void templatesPage(benchmark::State& state) {
    measure(state, Program{QStringLiteral(MINIMAL_QUICK), {QStringLiteral("TemplatesRoot.qml")}});
}

void application(benchmark::State& state) {
    const QString module = QStringLiteral(APP_MODULE);
    if (!isApplicationModule(module)) {
        state.SkipWithError("the app library has no module entry yet");
        for (auto _ : state) {
        }
        return;
    }
    Bundle bundle{module};
    // Nothing listens on the discard port: the first screen must not wait for the backend.
    bundle.program.arguments = {QStringLiteral("--backend-url"),
                                QStringLiteral("http://127.0.0.1:9"),
                                QStringLiteral("--backend-key"), QStringLiteral("bench")};
    applicationRatio = measure(state, bundle.program);
}

} // namespace

BENCHMARK(hostAndEngine)
    ->Name("startup/host_engine_vs_minimal")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(controlsPage)
    ->Name("startup/controls_page_vs_minimal")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(templatesPage)
    ->Name("startup/templates_page_vs_minimal")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(application)
    ->Name("startup/app_vs_minimal")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (applicationRatio > 0)
        std::printf("ratio first frame of the app / minimal window: %.2f (target at most 1.50)\n",
                    applicationRatio);
    return 0;
}

// A 2 MB recipe photo against zestrel-backend: the upload, the first read (signed address,
// download, write into the cache) and the second read from the cache, compared with reading
// the same file straight from disk.

#include "backend_process.h"
#include "data/repositories/photo_repository.h"
#include "run_times.h"
#include "supabase/network_http_client.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <string_view>

using namespace zestrel;
using testing::awaitTask;
using Json = nlohmann::ordered_json;

namespace {

// Besides setting the photo's size, this is what prepare checks the cached file against and what
// each iteration reports as bytes. Keep it a multiple of 4, since randomBytes fills whole 32-bit
// words: 2,097,152 bytes are 524,288 words.
constexpr qsizetype photoBytes = 2 * 1024 * 1024;

struct Setup {
    testing::BackendProcess backend;
    QTemporaryDir cache;
    std::unique_ptr<supabase::SupabaseClient> client;
    QString familyId;
    QByteArray photo;
    // Uploaded once and read once, so the cached benchmarks find it in the cache.
    QString cachedPath;
    QString cachedFile;

    // Dereferences client, so it may only be called once prepare has created it. Each repository
    // made here uses the same client and cache directory, which is how one benchmark finds a file
    // that another call has cached.
    PhotoRepository photos() const { return PhotoRepository(*client, cache.path()); }
};

// Points at the Setup on main's stack and owns nothing. The benchmark functions receive only a
// State, so they reach the shared data through this, and main must set it before running them.
Setup* setup = nullptr;

// The fixed seed gives the same bytes on every run. fillRange counts 32-bit words, hence size / 4;
// with a size that is not a multiple of 4, the last one to three bytes would stay uninitialised.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20240305);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

bool prepare(Setup& s) {
    if (!s.backend.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(s.backend.error()));
        return false;
    }
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<supabase::NetworkHttpClient>();
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    s.client = std::make_unique<supabase::SupabaseClient>(QUrl(s.backend.url()),
                                                          s.backend.anonKey(), options);
    awaitTask(s.client->initialize());
    // A fresh UUID in the address keeps sign-ups of different runs from colliding.
    awaitTask(s.client->auth().signUp(
        QStringLiteral("foto-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128)),
        QStringLiteral("geheim123"), Json{{"display_name", "Fotograf"}}));
    s.familyId = QString::fromStdString(
        awaitTask(s.client->rpc("create_family", Json{{"family_name", "Messfamilie"}}).execute())
            .get<std::string>());
    s.photo = randomBytes(photoBytes);
    const PhotoRepository photos = s.photos();
    s.cachedPath = awaitTask(photos.uploadPhoto(s.photo, s.familyId, "cached", "photo.jpg"));
    s.cachedFile = awaitTask(photos.getCachedPhotoFile(s.cachedPath));
    // QFile reports size 0 for a file that does not exist, so this one comparison catches both a
    // missing and a truncated download.
    return QFile(s.cachedFile).size() == photoBytes;
}

void BM_UploadPhoto(benchmark::State& state) {
    const PhotoRepository photos = setup->photos();
    for (auto _ : state) {
        const QString path =
            awaitTask(photos.uploadPhoto(setup->photo, setup->familyId, "upload", "photo.jpg"));
        benchmark::DoNotOptimize(path);
    }
    state.SetBytesProcessed(state.iterations() * photoBytes);
}
// Real time is used because much of an upload is spent waiting for the backend process, which this
// process's CPU time would not show.
BENCHMARK(BM_UploadPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FirstCachedRead(benchmark::State& state) {
    const PhotoRepository photos = setup->photos();
    const QString file = photos.localCacheFile(setup->cachedPath);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration has to start without the cached file, otherwise only the first would
        // download. Removing it happens while the timer is paused. The read that follows puts the
        // file back, so the cache is filled again when the benchmark ends.
        QFile::remove(file);
        state.ResumeTiming();
        const QString read = awaitTask(photos.getCachedPhotoFile(setup->cachedPath));
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * photoBytes);
}
BENCHMARK(BM_FirstCachedRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What a photo view does once the photo is cached: ask for the file, then read it.
void BM_CachedRead(benchmark::State& state) {
    const PhotoRepository photos = setup->photos();
    awaitTask(photos.getCachedPhotoFile(setup->cachedPath)); // put back after the test above
    for (auto _ : state) {
        QFile in(awaitTask(photos.getCachedPhotoFile(setup->cachedPath)));
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes);
}

// Opens and reads in the same way as BM_CachedRead but with the path already known, so the
// difference between the two is the cost of asking the repository for the file.
void BM_PlainFileRead(benchmark::State& state) {
    for (auto _ : state) {
        QFile in(setup->cachedFile);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes);
}

BENCHMARK(BM_CachedRead)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainFileRead)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto options = bench::outputOptions(argc, argv);
    if (!bench::initializeInterleaved(argc, argv))
        return 1;

    Setup s;
    if (!prepare(s))
        return 1;
    // Set only after prepare has succeeded, so the benchmarks can rely on a signed-in client, a
    // family and a cached photo.
    setup = &s;
    bench::RunTimesReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // From the fastest times of this run.
    bench::printRatio("cached photo read / plain file read", reporter.times("BM_CachedRead").real,
                      reporter.times("BM_PlainFileRead").real, 1.2);
    // The client goes first, while the backend it talks to is still running.
    s.client.reset();
    s.backend.stop();
    return 0;
}

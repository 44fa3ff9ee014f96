// The recipe cache on a family of 10,000 recipes against zestrel-backend: a full sync (backend
// read, cache replace, first list emitted), its parts, the replace against the sqlite3 shell
// importing the same rows in one transaction, the list emission after a write, and the resident
// memory once the list is shown (measured in a child process of its own).

#include "backend_process.h"
#include "data/local/app_database.h"
#include "data/local/recipe_json.h"
#include "data/repositories/recipe_repository.h"
#include "data/repositories/recipe_sync_service.h"
#include "features/recipes/recipe_list_model.h"
#include "run_times.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace zestrel;
using testing::awaitTask;
using Json = nlohmann::ordered_json;

namespace {

// Both the number of rows inserted and the number each check expects. The insert loop in
// Setup::start works in steps of 500, so this has to stay a multiple of 500.
constexpr int recipeCount = 10000;

// One row under the table's column names. It carries no id, creator or timestamps; code that needs
// those takes them from the recipes fetched back, not from here.
Json recipeRow(const QString& familyId, int n) {
    Json ingredients = Json::array();
    // Twelve ingredients of 25 g to 300 g. The recipe's number in each name makes the texts differ
    // from row to row.
    for (int i = 1; i <= 12; ++i)
        ingredients.push_back(
            Json{{"name", "Zutat " + std::to_string(i) + " für Rezept " + std::to_string(n)},
                 {"amount", std::to_string(i * 25) + " g"}});
    Json steps = Json::array();
    for (int i = 1; i <= 6; ++i)
        steps.push_back("Schritt " + std::to_string(i) +
                        ": Die Zutaten vorbereiten, alles gut verrühren und bei mittlerer Hitze "
                        "etwa 10 Minuten garen, dabei gelegentlich umrühren und abschmecken.");
    return Json{{"family_id", familyId.toStdString()},
                {"title", "Rezept Nummer " + std::to_string(n)},
                {"ingredients", ingredients},
                {"steps", steps},
                {"photo_path", familyId.toStdString() + "/foto-" + std::to_string(n) + ".jpg"},
                {"categories", Json::array({"Hauptgericht", "Vegetarisch"})},
                {"servings", 4},
                {"calories_kcal", 520},
                {"protein_g", 21},
                {"carbs_g", 60},
                {"fat_g", 18},
                {"prep_time_minutes", 35}};
}

// The session is kept in memory, so nothing of the sign-in outlasts the client. Initialisation is
// awaited here, and callers can use the client at once.
std::unique_ptr<supabase::SupabaseClient> makeClient(const testing::BackendProcess& backend) {
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<supabase::NetworkHttpClient>();
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    auto client =
        std::make_unique<supabase::SupabaseClient>(QUrl(backend.url()), backend.anonKey(), options);
    awaitTask(client->initialize());
    return client;
}

// Makes an SQL string literal: single quotes inside the text are doubled and the whole is put in
// quotes, so Oma's becomes 'Oma''s'. The copy is needed because replace changes the string in
// place.
QString sqlText(const QString& text) {
    QString quoted = text;
    return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

QString sqlText(const std::string& utf8) {
    return sqlText(QString::fromStdString(utf8));
}

// An absent value becomes the bare word NULL, which SQL tells apart from the text 'NULL'. The
// choice between quoting and printing digits is made at compile time, since QString::number would
// not compile for a QString.
template <typename T> QString sqlValue(const std::optional<T>& value) {
    if (!value)
        return QStringLiteral("NULL");
    if constexpr (std::is_same_v<T, QString>)
        return sqlText(*value);
    else
        return QString::number(*value);
}

// The rows replaceAllForFamily writes, as one transaction of SQL text for the sqlite3 shell.
QByteArray shellImport(const QString& familyId, const QList<Recipe>& recipes) {
    QString sql = QStringLiteral("PRAGMA synchronous = NORMAL;\nBEGIN IMMEDIATE;\n"
                                 "DELETE FROM cached_recipes WHERE family_id = %1;\n")
                      .arg(sqlText(familyId));
    for (const Recipe& r : recipes) {
        // The seventeen values follow the order of the column list, so a new column has to be
        // added at the same place in both. They are joined on and not passed through arg(), so a
        // recipe text that contains something like "%1" stays as it is. Timestamps are written as
        // whole seconds since the epoch.
        sql += QStringLiteral("INSERT INTO cached_recipes (id, family_id, title, "
                              "ingredients_json, steps_json, photo_path, photo_local_cache_path, "
                              "categories_json, servings, calories_kcal, protein_g, carbs_g, "
                              "fat_g, prep_time_minutes, created_by, created_at, updated_at) "
                              "VALUES (") +
               QStringList{sqlText(r.id()),
                           sqlText(r.familyId()),
                           sqlText(r.title()),
                           sqlText(ingredientsJson(r.ingredients())),
                           sqlText(stringArrayJson(r.steps())),
                           sqlValue(r.photoPath()),
                           QStringLiteral("NULL"),
                           sqlText(stringArrayJson(r.categories())),
                           QString::number(r.servings()),
                           sqlValue(r.caloriesKcal()),
                           sqlValue(r.proteinG()),
                           sqlValue(r.carbsG()),
                           sqlValue(r.fatG()),
                           sqlValue(r.prepTimeMinutes()),
                           sqlValue(r.createdBy()),
                           QString::number(r.createdAt().toSecsSinceEpoch()),
                           QString::number(r.updatedAt().toSecsSinceEpoch())}
                   .join(QStringLiteral(", ")) +
               QStringLiteral(");\n");
    }
    // One commit for all rows; without the surrounding transaction SQLite would commit after each
    // INSERT, and the comparison with the cache's replace would mean little.
    sql += QStringLiteral("COMMIT;\n");
    return sql.toUtf8();
}

// What the benchmarks share: the running backend, a signed-in client, the family's recipes as read
// back, and the files for the shell import. It is filled once by start() and then only read by the
// benchmarks, which put their own cache files into dir.
struct Setup {
    testing::BackendProcess backend;
    QTemporaryDir dir;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<RecipeRepository> recipes;
    QString email;
    QString familyId;
    QList<Recipe> fetched;
    QString importFile;
    QString shellDatabase;

    // Each step feeds the next: backend, client, account, family, rows, fetched recipes, import
    // script, shell database. False means that the set-up is incomplete and no benchmark may run
    // on it.
    bool start() {
        if (!backend.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(backend.error()));
            return false;
        }
        client = makeClient(backend);
        // Ten hex digits of a fresh UUID keep the account apart from those of earlier runs. The
        // address is kept because the memory child signs in to the same account.
        email = QStringLiteral("cache-%1@example.org")
                    .arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        awaitTask(client->auth().signUp(email, QStringLiteral("geheim123")));
        // The call answers with a JSON string, the id of the new family, under which all rows are
        // then inserted.
        familyId = QString::fromStdString(
            awaitTask(client->rpc("create_family", Json{{"family_name", "Messfamilie"}}).execute())
                .get<std::string>());
        // 10,000 rows go out as 20 requests of 500, the last with the numbers 9500 to 9999, which
        // keeps the single request bodies moderate.
        for (int start = 0; start < recipeCount; start += 500) {
            Json rows = Json::array();
            for (int n = start; n < start + 500; ++n)
                rows.push_back(recipeRow(familyId, n));
            awaitTask(client->from("recipes").insert(rows).execute());
        }
        recipes = std::make_unique<RecipeRepository>(*client);
        // Read back through the repository, so the recipes hold what the backend stored, ids and
        // timestamps included. The cache and the shell both import this list, which makes their
        // times comparable; a short list stops the set-up.
        fetched = awaitTask(recipes->fetchRecipes(familyId));
        if (fetched.size() != recipeCount)
            return false;

        importFile = dir.filePath("import.sql");
        QFile sql(importFile);
        if (!sql.open(QIODevice::WriteOnly) || sql.write(shellImport(familyId, fetched)) < 0)
            return false;
        // Closed before the shell reads it, so that no buffered part of the script is missing.
        sql.close();
        // The shell's file: the same schema, holding the set already, as the app's file does.
        shellDatabase = dir.filePath("shell.sqlite");
        {
            // The inner block closes the database before sqlite3 opens the same file. The id "-"
            // belongs to no recipe, so the delete changes no row; awaiting it means the database
            // has served a request before it is closed.
            AppDatabase schema(shellDatabase);
            awaitTask(schema.deleteRecipe(QStringLiteral("-")));
        }
        // This untimed first import fills the shell's file, so that the timed ones replace a full
        // set. It also shows early whether sqlite3 can be run at all.
        return runShellImport() >= 0;
    }

    // Milliseconds, or a negative value when the shell failed.
    double runShellImport() const {
        QProcess shell;
        shell.setStandardInputFile(importFile);
        shell.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        // Started before the process, so the time includes launching the shell and parsing the SQL
        // text besides the writing itself.
        clock.start();
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), shellDatabase});
        // A shell that cannot be started, needs more than two minutes or exits with an error all
        // end in -1, which callers test with "< 0".
        if (!shell.waitForFinished(120000) || shell.exitCode() != 0)
            return -1;
        return double(clock.nsecsElapsed()) / 1e6;
    }
};

// Benchmark functions receive nothing but their state, so they reach the set-up through this
// pointer. It is null until main has completed start(), and they use it without a check. The
// memory child never sets it and must not call anything that needs it.
Setup* setup = nullptr;

// A cache file that holds the family's set already (the steady state of a refresh).
std::unique_ptr<AppDatabase> filledDatabase(const QString& name) {
    // Each benchmark passes a file name of its own, so none works on another's cache. Repetitions
    // open the same file again, and the replace brings it back to the fetched set.
    auto db = std::make_unique<AppDatabase>(setup->dir.filePath(name));
    awaitTask(db->replaceAllForFamily(setup->familyId, setup->fetched));
    return db;
}

void BM_FullSync(benchmark::State& state) {
    auto db = filledDatabase("full-sync.sqlite");
    RecipeSyncService service(*setup->client, *setup->recipes, *db);
    // The list screen watches the family; the sync is done for it when its list is emitted.
    qsizetype emitted = 0;
    // The callback writes to emitted by reference. As live is declared after emitted, it is
    // destroyed first, also on the early return.
    auto live = db->watchRecipesForFamily(setup->familyId,
                                          [&](QList<Recipe> list) { emitted = list.size(); }, {});
    // A write that matches no recipe, awaited so that the watcher's first list arrives before the
    // clock runs and not within the first iteration.
    awaitTask(db->deleteRecipe(QStringLiteral("-")));
    for (auto _ : state) {
        // Set back to 0 each time; otherwise the count left by the previous sync would pass the
        // check although this one had emitted nothing.
        emitted = 0;
        awaitTask(service.fullSync(setup->familyId));
        if (emitted != recipeCount) {
            state.SkipWithError("the list was not emitted");
            return;
        }
    }
}

void BM_BackendRead(benchmark::State& state) {
    for (auto _ : state) {
        // Request, answer and conversion into recipes, with no cache involved: the backend's share
        // of a full sync.
        const QList<Recipe> recipes = awaitTask(setup->recipes->fetchRecipes(setup->familyId));
        benchmark::DoNotOptimize(recipes.constData());
    }
}

void BM_CacheReplace(benchmark::State& state) {
    // The file is filled outside the loop, so each timed replace removes 10,000 rows and writes
    // 10,000, the same work as the shell's script.
    auto db = filledDatabase("replace.sqlite");
    for (auto _ : state)
        awaitTask(db->replaceAllForFamily(setup->familyId, setup->fetched));
}

void BM_Sqlite3ShellImport(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = setup->runShellImport();
        if (ms < 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        // The library expects seconds: a run of 250 ms is passed as 0.25.
        state.SetIterationTime(ms / 1000);
    }
}

// A realtime change of one recipe: the write, the query over the family's 10,000 rows, the
// rows turned into recipes, and the list handed to the GUI thread.
void BM_ListEmission(benchmark::State& state) {
    auto db = filledDatabase("emission.sqlite");
    bool arrived = false;
    auto live = db->watchRecipesForFamily(
        setup->familyId, [&](QList<Recipe> list) { arrived = list.size() == recipeCount; }, {});
    // Lets the first list arrive untimed, as in BM_FullSync.
    awaitTask(db->deleteRecipe(QStringLiteral("-")));
    // A copy of the recipe in the middle of the list, written back unchanged. The row count
    // therefore stays at recipeCount, which is what the callback compares with.
    const Recipe changed = setup->fetched[recipeCount / 2];
    for (auto _ : state) {
        arrived = false;
        awaitTask(db->upsertRecipe(changed)); // the list has arrived when the write resumes
        if (!arrived) {
            state.SkipWithError("no list");
            return;
        }
    }
}

// What the list model then does with it: one changed row among 10,000.
void BM_ListModelUpdate(benchmark::State& state) {
    RecipeListModel model(setup->familyId);
    model.setRecipes(setup->fetched);
    QList<Recipe> next = setup->fetched;
    // This refers into next, the very list that is changed below. It works because the new recipe
    // is built completely from old before the assignment overwrites that element.
    const Recipe& old = next[recipeCount / 2];
    // Same id and family, new title. Fields not named here take their defaults, so the row also
    // loses its ingredients and steps.
    next[recipeCount / 2] = Recipe({.id = old.id(),
                                    .familyId = old.familyId(),
                                    .title = old.title() + QStringLiteral(" (geändert)"),
                                    .createdAt = old.createdAt(),
                                    .updatedAt = old.updatedAt()});
    // The model starts with the fetched list, so the first round sets next, the second the fetched
    // list, and so on. Without the alternation, each round after the first would set an equal list
    // and find no changed row.
    bool flip = false;
    for (auto _ : state) {
        model.setRecipes(flip ? setup->fetched : next);
        flip = !flip;
    }
}

// The shell's import is timed by the benchmark itself (manual time); the others by the clock.
#define ZESTREL_BENCH_REPEATED(name)                                                               \
    BENCHMARK(name)                                                                                \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(3)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                 \
        ->ReportAggregatesOnly(true)
// The macro above ends without a semicolon, so a clock can still be chained to it. Real time is
// chosen here because much of the work is waiting for other threads or the backend, which the main
// thread's CPU time would not show.
#define ZESTREL_BENCH(name) ZESTREL_BENCH_REPEATED(name)->UseRealTime()

ZESTREL_BENCH(BM_FullSync);
ZESTREL_BENCH(BM_BackendRead);
ZESTREL_BENCH(BM_CacheReplace);
// Goes with SetIterationTime in the function: only the times passed there count.
ZESTREL_BENCH_REPEATED(BM_Sqlite3ShellImport)->UseManualTime();
ZESTREL_BENCH(BM_ListEmission);
ZESTREL_BENCH(BM_ListModelUpdate);

// Takes the number from a line such as "VmRSS:   123456 kB": the field's name is cut off, the
// blanks are trimmed and the first word is read, giving 123456. The field has to be passed with
// its colon. A missing file or field gives -1.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    return -1;
}

// The child: signs in, syncs the family into a new cache file and fills the list model as the
// list screen does; prints its resident memory before and after.
int measureMemory(const QStringList& args) {
    // Arguments by position, as reportMemory passes them: 2 is the backend's URL, 3 the key, 4 the
    // email, 5 the family's id and 6 the cache file. The two lists have to change together.
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<supabase::NetworkHttpClient>();
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    supabase::SupabaseClient client(QUrl(args[2]), args[3].toUtf8(), options);
    awaitTask(client.initialize());
    awaitTask(client.auth().signInWithPassword(args[4], QStringLiteral("geheim123")));
    // Taken after the sign-in, so that the client and its network code count as the baseline and
    // not as a cost of the list.
    const qint64 before = statusKb("VmRSS:");
    AppDatabase db(args[6]);
    const RecipeRepository recipes(client);
    RecipeSyncService service(client, recipes, db);
    RecipeListModel model(args[5]);
    // The list is moved into the model, so this callback keeps no second copy that would raise the
    // figures. The model is declared before live and thus outlives it.
    auto live = db.watchRecipesForFamily(
        args[5], [&](QList<Recipe> list) { model.setRecipes(std::move(list)); }, {});
    awaitTask(service.fullSync(args[5]));
    // An incomplete list would give too small a figure; the exit code 1 makes the parent print
    // "not measured".
    if (model.count() != recipeCount)
        return 1;
    // Five numbers in kilobytes on one line: before, now, peak, anonymous, file pages. The parent
    // reads them by index, so their order is fixed.
    std::printf(
        "%lld %lld %lld %lld %lld\n", static_cast<long long>(before),
        static_cast<long long>(statusKb("VmRSS:")), static_cast<long long>(statusKb("VmHWM:")),
        static_cast<long long>(statusKb("RssAnon:")), static_cast<long long>(statusKb("RssFile:")));
    return 0;
}

void reportMemory() {
    // A separate process, because this one still holds the fetched recipes and whatever the
    // benchmarks left in its heap. The child's errors go straight to the terminal, while its
    // standard output is captured for parsing.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--measure-memory"), setup->backend.url(),
                 QString::fromLatin1(setup->backend.anonKey()), setup->email, setup->familyId,
                 setup->dir.filePath("memory.sqlite")});
    // A timeout of five minutes or a failed child gives an empty list, which the size check below
    // catches together with output of another shape.
    const QList<QByteArray> kb = child.waitForFinished(300000) && child.exitCode() == 0
                                     ? child.readAllStandardOutput().trimmed().split(' ')
                                     : QList<QByteArray>{};
    if (kb.size() != 5) {
        std::printf("resident memory: not measured\n");
        return;
    }
    // File pages (the mapped cache file among them) can be dropped by the system at any time.
    std::printf("resident memory with the list of %d recipes shown: %.1f MB (%.1f MB before the "
                "sync, peak %.1f MB; anonymous %.1f MB, file pages %.1f MB)\n",
                recipeCount, kb[1].toDouble() / 1024, kb[0].toDouble() / 1024,
                kb[2].toDouble() / 1024, kb[3].toDouble() / 1024, kb[4].toDouble() / 1024);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before anything else, so the child neither parses benchmark flags nor starts a
    // backend of its own. Seven arguments are the program, the flag and the five values.
    if (argc == 7 && std::string_view(argv[1]) == "--measure-memory")
        return measureMemory(app.arguments());
    const auto options = bench::outputOptions(argc, argv);
    if (!bench::initializeInterleaved(argc, argv))
        return 1;

    // Lives in main, so it outlasts all benchmarks that reach it through the pointer.
    Setup s;
    if (!s.start()) {
        std::fprintf(stderr, "bench_recipe_cache: could not prepare the backend\n");
        return 1;
    }
    setup = &s;
    bench::RunTimesReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::printRatio("cache replace / sqlite3 shell import",
                      reporter.times("BM_CacheReplace").real,
                      reporter.times("BM_Sqlite3ShellImport").real, 1.5);
    // A time of zero or below prints no line, so the goal is never shown next to a meaningless
    // figure.
    const double emission = reporter.times("BM_ListEmission").real;
    if (emission > 0)
        std::printf("list emission of %d recipes: %.1f ms (goal at most 50 ms)\n", recipeCount,
                    emission);
    // Has to come before the backend is stopped, since the child signs in to it and syncs from it.
    reportMemory();
    // The client goes first, while the backend it talks to is still running.
    s.client.reset();
    s.backend.stop();
    return 0;
}

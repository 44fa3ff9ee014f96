// The live shopping list of a family with 2,000 items.
//
// 1. Model update per event: one pushed change (the change's row read into a record, laid into
//    the live list, the whole list handed to the list model, which turns it into row signals),
//    without the network. Goal: at most 5 ms per event.
// 2. From one member's change to the other member's list model, on loopback against a real
//    zestrel-backend: the REST write, the realtime push, the watch and the model. Changes are
//    made one after another (insert, tick, delete); prints p50, p99 and the maximum.
//    Goal: p99 at most 100 ms.

#include "backend_process.h"
#include "core/auth_diagnostic_http_client.h"
#include "data/repositories/shopping_list_repository.h"
#include "features/shopping_list/shopping_list_model.h"
#include "run_times.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <qtestsupport_core.h>
#include <QUuid>
#include <vector>

using namespace zestrel;

namespace {

constexpr int itemCount = 2000;
constexpr int latencyChanges = 300;

std::string uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// A shopping list row as the realtime service pushes it.
Json itemRow(const std::string& id, int n, bool checked) {
    return Json{{"id", id},
                {"family_id", "6f1c2d8e-1111-4a2b-9c3d-000000000001"},
                {"text", "Artikel " + std::to_string(n)},
                {"amount", std::to_string(n % 500) + " g"},
                {"is_checked", checked},
                {"source_recipe_id", nullptr},
                {"created_by", "6f1c2d8e-2222-4a2b-9c3d-000000000002"},
                {"created_at", QDateTime::fromSecsSinceEpoch(1717000000 + n, Qt::UTC)
                                   .toString(Qt::ISODateWithMs)
                                   .toStdString()}};
}

// The watch's steps for one pushed change, on a list of 2,000 shown in a model.
struct LoadedList {
    LiveList<ShoppingListItem> list{&ShoppingListRepository::newestFirst};
    ShoppingListModel model;
    std::vector<Json> rows;

    LoadedList() {
        QList<ShoppingListItem> fetched;
        for (int n = 0; n < itemCount; ++n) {
            rows.push_back(itemRow(uuid(), n, false));
            fetched.append(ShoppingListItem::fromJson(rows.back()));
        }
        list.beginFetch();
        list.fetched(fetched);
        model.setRows(list.list());
    }

    void push(ListChange<ShoppingListItem>::Kind kind, const Json& row) {
        ListChange<ShoppingListItem> change;
        change.kind = kind;
        if (kind == ListChange<ShoppingListItem>::Kind::Delete) {
            change.id = QString::fromStdString(row.at("id").get<std::string>());
        } else {
            change.record = ShoppingListItem::fromJson(row);
            change.id = change.record->id();
        }
        if (list.receive(std::move(change)))
            model.setRows(list.list());
    }
};

// Another member ticks and unticks items all over the list.
void BM_ModelUpdateTick(benchmark::State& state) {
    LoadedList loaded;
    int n = 0;
    for (auto _ : state) {
        const int at = (n * 7919) % itemCount;
        Json row = loaded.rows[std::size_t(at)];
        row["is_checked"] = !row["is_checked"].get<bool>();
        loaded.rows[std::size_t(at)] = row;
        loaded.push(ListChange<ShoppingListItem>::Kind::Update, row);
        ++n;
    }
}

// Another member adds an item (it goes on top) and deletes one from the middle: two events.
void BM_ModelUpdateInsertDelete(benchmark::State& state) {
    LoadedList loaded;
    int n = itemCount;
    for (auto _ : state) {
        const Json added = itemRow(uuid(), n++, false);
        loaded.push(ListChange<ShoppingListItem>::Kind::Insert, added);
        const std::size_t middle = loaded.rows.size() / 2;
        loaded.push(ListChange<ShoppingListItem>::Kind::Delete, loaded.rows[middle]);
        loaded.rows.erase(loaded.rows.begin() + std::ptrdiff_t(middle));
        loaded.rows.push_back(added);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK(BM_ModelUpdateTick)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ModelUpdateInsertDelete)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly();

std::unique_ptr<supabase::SupabaseClient> signedUpClient(const testing::BackendProcess& backend,
                                                         const QString& name) {
    supabase::SupabaseClientOptions options;
    options.httpClient =
        std::make_shared<AuthDiagnosticHttpClient>(std::make_unique<supabase::NetworkHttpClient>());
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    auto client =
        std::make_unique<supabase::SupabaseClient>(QUrl(backend.url()), backend.anonKey(), options);
    testing::awaitTask(client->initialize());
    testing::awaitTask(client->auth().signUp(
        name + "-" + QString::fromStdString(uuid()).left(8) + "@example.org", "geheim123"));
    return client;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at =
        std::size_t(std::clamp(p * double(values.size()) - 1, 0.0, double(values.size() - 1)));
    return values[at];
}

// Milliseconds from the start of each change on one client until the other client's model has
// signalled it; empty when the setup failed.
std::vector<double> changeToModelLatencies() {
    testing::BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "bench_live_lists: %s\n", qPrintable(backend.error()));
        return {};
    }
    auto owner = signedUpClient(backend, "olga");
    auto member = signedUpClient(backend, "max");
    const QString family = QString::fromStdString(
        testing::awaitTask(
            owner->rpc("create_family", Json{{"family_name", "Benchfamilie"}}).execute())
            .get<std::string>());
    const Json code = testing::awaitTask(
        owner->from("families").select("invite_code").eq("id", family).single().execute());
    testing::awaitTask(
        member->rpc("join_family_by_code", Json{{"code", code.at("invite_code")}}).execute());

    const ShoppingListRepository writer(*owner);
    QList<SourcedIngredient> rows;
    for (int n = 0; n < itemCount; ++n)
        rows.append({Ingredient(QStringLiteral("Artikel %1").arg(n), QStringLiteral("1")), {}});
    testing::awaitTask(writer.addSourcedIngredients(family, rows));

    ShoppingListModel model;
    int signalled = 0;
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(&model, signal, [&] { ++signalled; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++signalled; });
    auto watch = ShoppingListRepository(*member).watchItems(family);
    watch->listen([&](const QList<ShoppingListItem>& list) { model.setRows(list); },
                  [](std::exception_ptr) {});
    if (!QTest::qWaitFor([&] { return model.count() == itemCount; }, 60000)) {
        std::fprintf(stderr, "bench_live_lists: the list did not load\n");
        return {};
    }
    QTest::qWait(500); // the database side of the channel listens by now

    std::vector<double> latencies;
    QString last;
    for (int n = 0; n < latencyChanges; ++n) {
        const int before = signalled;
        QElapsedTimer timer;
        timer.start();
        switch (n % 3) {
        case 0:
            testing::awaitTask(writer.addItem(family, QStringLiteral("Neu %1").arg(n)));
            break;
        case 1:
            last = model.index(0).data(ShoppingListModel::ItemIdRole).toString();
            testing::awaitTask(writer.setChecked(last, true));
            break;
        default:
            testing::awaitTask(writer.deleteItem(last));
        }
        if (!QTest::qWaitFor([&] { return signalled > before; }, 10000)) {
            std::fprintf(stderr, "bench_live_lists: change %d never arrived\n", n);
            break;
        }
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    watch->cancel();
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RunTimesReporter reporter(bench::outputOptions(argc, argv));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    constexpr double goalMicroseconds = 5000;
    bench::printRatio("model update per tick / 5 ms goal",
                      reporter.times("BM_ModelUpdateTick").real, goalMicroseconds, 1.0);
    bench::printRatio("model update per insert or delete / 5 ms goal",
                      reporter.times("BM_ModelUpdateInsertDelete").real / 2, goalMicroseconds, 1.0);

    const std::vector<double> latencies = changeToModelLatencies();
    if (latencies.empty())
        return 1;
    std::printf("change on one client to the other's list model (%zu changes, list of %d): "
                "p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                latencies.size(), itemCount, percentile(latencies, 0.50),
                percentile(latencies, 0.99), percentile(latencies, 1.0));
    bench::printRatio("change to model p99 / 100 ms goal", percentile(latencies, 0.99), 100, 1.0);
    return 0;
}

// What the REST layer costs on the app's biggest read: a family's whole recipe list
// ("select=*&family_id=eq.X&order=created_at.desc.nullslast", 1,000 rows, about 2 MB of JSON)
// through RestService::handle, against the same query sent directly as one json_agg statement.
// Both build the JSON in PostgreSQL; the difference is the transaction, the role and claims
// set-up and the request parsing. Prints the ratio at the end.

#include "core/api_types.h"
#include "core/request_identity.h"
#include "db/pg_connection.h"
#include "db/postgres_cluster.h"
#include "rest/rest_service.h"
#include "rest/schema_cache.h"
#include "run_times.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <string>

using namespace zestrel::backend;

namespace {

// The same id is written out in the insert of schemaSql. If just one of them changes, the direct
// query finds no rows and returns "[]", and its "bytes" counter drops to 2 without an error.
constexpr auto familyId = "aaaaaaaa-0000-4000-8000-000000000001";

// The role and its grants must exist because the REST request names that role. now() stands still
// within a statement, so recipe n is exactly n hours old: no two creation times tie, and the sort
// order is unambiguous. The final analyze gives the planner statistics for the freshly filled
// table.
const QByteArray schemaSql = R"SQL(
create role authenticated nologin noinherit;
grant usage on schema public to authenticated;
create table recipes (
  id uuid primary key default gen_random_uuid(),
  family_id uuid not null,
  title text not null,
  ingredients jsonb not null default '[]',
  steps jsonb not null default '[]',
  photo_path text,
  categories jsonb not null default '[]',
  servings integer not null default 4,
  calories_kcal integer,
  protein_g integer,
  carbs_g integer,
  fat_g integer,
  prep_time_minutes integer,
  created_by uuid,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on recipes (family_id, created_at desc);
grant select on recipes to authenticated;

-- 1,000 recipes of about 2 kB each: 12 ingredients, 6 steps of a few sentences.
insert into recipes (family_id, title, ingredients, steps, photo_path, categories, servings,
                     calories_kcal, protein_g, carbs_g, fat_g, prep_time_minutes, created_by,
                     created_at)
select 'aaaaaaaa-0000-4000-8000-000000000001', 'Rezept Nummer ' || n,
       (select jsonb_agg(jsonb_build_object('name', 'Zutat ' || i || ' für Rezept ' || n,
                                            'amount', (i * 25) || ' g'))
        from generate_series(1, 12) i),
       (select jsonb_agg('Schritt ' || i || ': Alles gründlich verrühren, abschmecken und '
                         || 'bei mittlerer Hitze etwa ' || (i * 5) || ' Minuten garen lassen. '
                         || 'Zwischendurch umrühren, damit nichts anbrennt.')
        from generate_series(1, 6) i),
       'aaaaaaaa-0000-4000-8000-000000000001/' || gen_random_uuid() || '/photo.jpg',
       '["Hauptgericht", "Fitness"]', 4, 500 + n % 300, 20, 60, 15, 30 + n % 60,
       gen_random_uuid(), now() - n * interval '1 hour'
from generate_series(1, 1000) n;
analyze recipes;
)SQL";

// Members are destroyed in reverse order: the connection goes before the cluster, and the
// temporary directory that holds the cluster goes last. Keep the declarations in this order.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<PostgresCluster> cluster;
    std::unique_ptr<PgConnection> db;
    SchemaCache schema;

    Fixture() {
        // QTemporaryDir creates a directory for its owner alone. The added execute bits let
        // processes of other accounts pass through to "pg" without being able to list the
        // directory.
        QFile::setPermissions(dir.path(),
                              QFile::permissions(dir.path()) | QFile::ExeGroup | QFile::ExeOther);
        cluster = std::make_unique<PostgresCluster>(dir.filePath(QStringLiteral("pg")));
        // The order matters from here on: the server must run before the connection opens, and the
        // table must exist before the schema cache reads the database.
        cluster->start();
        db = std::make_unique<PgConnection>(cluster->superuserConnInfo());
        db->execScript(schemaSql);
        schema.reload(*db);
    }
};

// Benchmark functions take no argument but the state, so main hands them the database through this
// pointer. It must be set before the benchmarks run.
Fixture* fixture = nullptr;

void BM_RestService(benchmark::State& state) {
    const RestService service(fixture->schema);
    ApiRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/recipes");
    request.query = {{QStringLiteral("select"), QStringLiteral("*")},
                     {QStringLiteral("family_id"), QStringLiteral("eq.") + QLatin1String(familyId)},
                     {QStringLiteral("order"), QStringLiteral("created_at.desc.nullslast")}};
    request.headers.insert("accept-profile", "public");
    // The role and claims are written out here instead of being read from a token, so decoding a
    // token is not part of the measured time. The role must be the one schemaSql creates and
    // grants access to.
    RequestIdentity identity;
    identity.role = "authenticated";
    identity.claimsJson =
        R"({"role":"authenticated","sub":"bbbbbbbb-0000-4000-8000-000000000001"})";

    qint64 bytes = 0;
    for (auto _ : state) {
        const ApiResponse response = service.handle(request, identity, *fixture->db);
        // A failed request might be quick and would pass for a good time. SkipWithError does not
        // leave the loop by itself, hence the return.
        if (response.status != 200) {
            state.SkipWithError(response.body.constData());
            return;
        }
        bytes = response.body.size();
        benchmark::DoNotOptimize(response.body.constData());
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_DirectSql(benchmark::State& state) {
    // json_agg gives null for no rows, which coalesce turns into an empty array. The family id is
    // bound as a parameter, and the query runs on the connection that the REST benchmark uses too.
    const QByteArray sql = "select coalesce(json_agg(t), '[]') from (select * from recipes "
                           "where family_id = $1 order by created_at desc nulls last) t";
    qint64 bytes = 0;
    for (auto _ : state) {
        const PgResult result = fixture->db->exec(sql, {QByteArray(familyId)});
        const QByteArray body = result.value(0, 0);
        bytes = body.size();
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["bytes"] = double(bytes);
    // Multiplies the size of the last body by the iterations, which holds because nothing writes
    // to the table during the run.
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Wall-clock time is needed because PostgreSQL works in its own processes, whose CPU time does not
// count towards this one.
BENCHMARK(BM_RestService)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectSql)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Lives until main returns, so the pointer stays valid for the whole run and the cluster goes
    // away after the ratio is printed.
    Fixture data;
    fixture = &data;

    zestrel::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Compares the real times, matching UseRealTime in the registrations above.
    zestrel::bench::printRatio("RestService / direct SQL", reporter.times("BM_RestService").real,
                               reporter.times("BM_DirectSql").real, 1.50);
    return 0;
}

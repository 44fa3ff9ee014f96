// What the row rules themselves cost on the app's biggest read: a family's 1,000-recipe list
// (about 2 MB of JSON) among 3,000 recipes of other families, read under the authenticated
// role with a member's claims, against the same statement as the superuser, which no rule
// applies to. Both as psql would send them: one session of 20 queries per iteration, the two
// taking turns. The schema is the project's migrations, applied by a real zestrel-backend.
// Prints the ratio at the end.

#include "backend_process.h"
#include "db/pg_connection.h"
#include "run_times.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <QCoreApplication>

using namespace zestrel::backend;

namespace {

constexpr int queriesPerSession = 20;
constexpr auto member = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr auto familyId = "aaaaaaaa-0000-4000-8000-000000000001";

// One member in three families; each family has 1,000 recipes of about 2 kB, and a fourth
// family the member is not in has 1,000 more.
const QByteArray seedSql = R"SQL(
insert into auth.users (id, email, aud, role, email_confirmed_at)
values ('bbbbbbbb-0000-4000-8000-000000000001', 'bench@example.org', 'authenticated',
        'authenticated', now()),
       ('bbbbbbbb-0000-4000-8000-000000000002', 'other@example.org', 'authenticated',
        'authenticated', now());
insert into public.families (id, name, invite_code, created_by)
select ('aaaaaaaa-0000-4000-8000-00000000000' || f)::uuid, 'Familie ' || f,
       'ABCDEFGHJ' || substr('KMNP', f, 1), 'bbbbbbbb-0000-4000-8000-000000000001'
from generate_series(1, 4) f;
insert into public.family_members (family_id, user_id, role)
select ('aaaaaaaa-0000-4000-8000-00000000000' || f)::uuid,
       case when f = 4 then 'bbbbbbbb-0000-4000-8000-000000000002'::uuid
            else 'bbbbbbbb-0000-4000-8000-000000000001'::uuid end, 'owner'
from generate_series(1, 4) f;
insert into public.recipes (family_id, title, ingredients, steps, photo_path, categories,
                            servings, calories_kcal, protein_g, carbs_g, fat_g,
                            prep_time_minutes, created_by)
select ('aaaaaaaa-0000-4000-8000-00000000000' || f)::uuid, 'Rezept Nummer ' || n,
       (select jsonb_agg(jsonb_build_object('name', 'Zutat ' || i || ' für Rezept ' || n,
                                            'amount', (i * 25) || ' g'))
        from generate_series(1, 12) i),
       (select jsonb_agg('Schritt ' || i || ': Alles gründlich verrühren, abschmecken und '
                         || 'bei mittlerer Hitze etwa ' || (i * 5) || ' Minuten garen lassen. '
                         || 'Zwischendurch umrühren, damit nichts anbrennt.')
        from generate_series(1, 6) i),
       'aaaaaaaa-0000-4000-8000-000000000001/' || gen_random_uuid() || '/photo.jpg',
       '["Hauptgericht", "Fitness"]', 4, 500 + n % 300, 20, 60, 15, 30 + n % 60,
       case when f = 4 then 'bbbbbbbb-0000-4000-8000-000000000002'::uuid
            else 'bbbbbbbb-0000-4000-8000-000000000001'::uuid end
from generate_series(1, 4) f, generate_series(1, 1000) n;
analyze;
)SQL";

// The list as the REST layer asks for it.
const QByteArray listSql = "select coalesce(json_agg(t), '[]') from (select * from public.recipes "
                           "where family_id = $1 order by created_at desc nulls last) t";

QByteArray conninfo;

void readLists(benchmark::State& state, bool asMember) {
    qint64 bytes = 0;
    for (auto _ : state) {
        PgConnection db(conninfo);
        if (asMember) {
            // As the REST layer acts for a signed-in member.
            db.exec("select set_config('role', 'authenticated', false), "
                    "set_config('request.jwt.claims', $1, false)",
                    {QByteArray(R"({"role":"authenticated","sub":")") + member + "\"}"});
        }
        for (int query = 0; query < queriesPerSession; ++query) {
            const PgResult result = db.exec(listSql, {QByteArray(familyId)});
            bytes = result.value(0, 0).size();
            benchmark::DoNotOptimize(bytes);
        }
    }
    if (bytes < 1000000)
        state.SkipWithError("the list came back short: the rules hid rows");
    state.counters["bytes"] = double(bytes);
}

void BM_ListAsMember(benchmark::State& state) {
    readLists(state, true);
}

void BM_ListAsSuperuser(benchmark::State& state) {
    readLists(state, false);
}

BENCHMARK(BM_ListAsMember)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ComputeStatistics("min", zestrel::bench::fastest);
BENCHMARK(BM_ListAsSuperuser)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ComputeStatistics("min", zestrel::bench::fastest);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!zestrel::bench::initializeInterleaved(argc, argv))
        return 1;
    zestrel::testing::BackendProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    conninfo = server.superuserConninfo();
    try {
        PgConnection(conninfo).execScript(seedSql);
    } catch (const PgError& error) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error.message()));
        return 1;
    }

    zestrel::bench::RunTimesReporter reporter(zestrel::bench::outputOptions(argc, argv));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    zestrel::bench::printRatio("row rules: member / superuser",
                               reporter.times("BM_ListAsMember").real,
                               reporter.times("BM_ListAsSuperuser").real, 1.20);
    server.stop();
    return 0;
}

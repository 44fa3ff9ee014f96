// What the backend client itself costs on the app's biggest read: a family's whole recipe list
// (1,000 rows, about 2 MB of JSON), requested, received, parsed and mapped into Recipe records.
// The list is first written to and read from a real zestrel-backend (end-to-end figure); that
// answer is then replayed by a loopback server on its own thread, so the server's time stays
// out of the client figure. The official JavaScript client runs the same query against the same
// replaying server in Node (tests/bench/supabase_js_list.mjs), and the ratio is printed last.

#include "backend_process.h"
#include "core/auth_diagnostic_http_client.h"
#include "data/models/recipe.h"
#include "data/models/row_list.h"
#include "run_times.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <string>

using namespace zestrel;
using Json = nlohmann::ordered_json;

namespace {

// The setup writes its rows in batches of 100, so this has to stay a multiple of 100. With 1050
// the last batch would still add 100 rows, the list would hold 1100, and start() would return
// false.
constexpr int recipeCount = 1000;

// Keeps the last answer so it can be replayed byte for byte.
class RecordingHttpClient final : public supabase::HttpClient {
public:
    explicit RecordingHttpClient(std::unique_ptr<supabase::HttpClient> inner)
        : inner_(std::move(inner)) {}

    // The request is taken by value so that it lives in the coroutine's frame while the inner
    // client is awaited. The answer is copied before it is handed on, which leaves the caller free
    // to move from its own.
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        supabase::HttpResponse response = co_await inner_->send(std::move(request));
        last = response;
        co_return response;
    }

    // Overwritten by each completed request, sign-up and inserts included, so it has to be read
    // before the next one is sent.
    supabase::HttpResponse last;

private:
    std::unique_ptr<supabase::HttpClient> inner_;
};

// Answers every request on every connection with one fixed HTTP/1.1 response, from its own
// thread, without looking at what was asked.
class ReplayServer : public QObject {
public:
    explicit ReplayServer(QByteArray response)
        : response_(std::move(response)) {}

    // Has to run on the thread this object lives in, because the server and its sockets get their
    // events from the thread that creates them. Port 0 lets the system pick a free port; the
    // result is 0 when listening failed.
    quint16 listen() {
        server_ = new QTcpServer(this);
        server_->listen(QHostAddress::LocalHost, 0);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained until
            // it gives null.
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                // Each connection has its own buffer for a request head that is not complete yet.
                // The lambda holds it, so it goes away together with the socket.
                auto pending = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
                    pending->append(socket->readAll());
                    qsizetype end;
                    // A blank line ends a request head, and each one earns one response. A head
                    // split over two reads waits in the buffer; two heads in one read get two
                    // answers. No content-length is read, so the bytes of a request body would
                    // count as the start of the next head.
                    while ((end = pending->indexOf("\r\n\r\n")) >= 0) {
                        pending->remove(0, end + 4);
                        socket->write(response_);
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server_->serverPort();
    }

private:
    QByteArray response_;
    // Owned by this object as its QObject parent; null until listen() is called.
    QTcpServer* server_ = nullptr;
};

// Turns the recorded answer back into the bytes of an HTTP/1.1 message. An empty reason phrase
// becomes "OK", so a status of 200 without one gives "HTTP/1.1 200 OK".
QByteArray httpMessage(const supabase::HttpResponse& response) {
    QByteArray message = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         (response.reasonPhrase.isEmpty() ? "OK" : response.reasonPhrase) + "\r\n";
    // Headers that describe how the first transfer was framed do not fit the replay, which sends
    // the body in one piece with its own length. A kept "transfer-encoding: chunked", for one,
    // would make the receiver look for chunk sizes in a plain body. The names are compared in
    // lower case.
    for (const auto& [name, value] : response.headers) {
        if (name == "content-length" || name == "transfer-encoding" || name == "connection" ||
            name == "content-encoding")
            continue;
        message += name + ": " + value + "\r\n";
    }
    // On a connection that stays open, the length is what tells the receiver where this answer
    // ends and the next one begins.
    message += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
    message += "connection: keep-alive\r\n\r\n";
    return message + response.body;
}

// The content depends on the ids and n alone, so runs are comparable. Row 7 is "Rezept Nummer 7"
// with twelve ingredients from 25 g to 300 g and six long steps, which bring a row to about 2 KB.
// The umlauts make the parser meet multi-byte UTF-8.
Json recipeRow(const QString& familyId, const QString& userId, int n) {
    Json ingredients = Json::array();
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
                {"prep_time_minutes", 35},
                {"created_by", userId.toStdString()}};
}

// Each client gets its own in-memory session storage, so the replay client does not share the
// owner's session. Initialization is awaited here and stays out of the timed loops.
std::unique_ptr<supabase::SupabaseClient> makeClient(const QString& url, const QByteArray& key,
                                                     std::shared_ptr<supabase::HttpClient> http) {
    supabase::SupabaseClientOptions options;
    options.httpClient = std::move(http);
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    auto client = std::make_unique<supabase::SupabaseClient>(QUrl(url), key, options);
    testing::awaitTask(client->initialize());
    return client;
}

// The recording client and the replay client use this same stack, so the cost of the wrapper is in
// both measured figures.
std::unique_ptr<supabase::HttpClient> appHttpClient() {
    return std::make_unique<AuthDiagnosticHttpClient>(
        std::make_unique<supabase::NetworkHttpClient>());
}

// Recording and both client benchmarks share this one definition, so the replayed answer belongs
// to the very query that is timed.
supabase::PostgrestQuery recipeListQuery(const supabase::SupabaseClient& client,
                                         const QString& familyId) {
    return client.from(QStringLiteral("recipes"))
        .select()
        .eq(QStringLiteral("family_id"), familyId)
        .order(QStringLiteral("created_at"), false);
}

// Members are destroyed from last to first, so the owner client is gone before the backend it
// talks to.
struct Setup {
    testing::BackendProcess backend;
    std::unique_ptr<supabase::SupabaseClient> owner;
    QString familyId;
    supabase::HttpResponse recorded;
    QThread replayThread;
    std::unique_ptr<ReplayServer> replay;
    QString replayUrl;

    // The server has to be deleted on its own thread, while that thread still runs its event loop;
    // only then is the loop ended and the thread joined, as a QThread must not be destroyed while
    // running. When start() gave up early, there is no server and the thread never ran, so both
    // calls return at once.
    ~Setup() {
        if (replay)
            QMetaObject::invokeMethod(
                replay.get(), [this] { replay.reset(); }, Qt::BlockingQueuedConnection);
        replayThread.quit();
        replayThread.wait();
    }

    bool start() {
        if (!backend.start())
            return false;
        // Shared with the client, so that the recorded answer can be read from here after the
        // query.
        auto recorder = std::make_shared<RecordingHttpClient>(appHttpClient());
        owner = makeClient(backend.url(), backend.anonKey(), recorder);
        // The random part gives each run a new address, so signing up does not meet an account
        // from an earlier run.
        const QString email = QStringLiteral("bench-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
                              QStringLiteral("@example.org");
        testing::awaitTask(owner->auth().signUp(email, QStringLiteral("geheim123")));
        const QString userId = owner->auth().currentUser()->id;
        // The function answers with a bare JSON string, the new family's id; the conversion below
        // throws on another JSON type.
        const Json family = testing::awaitTask(
            owner->rpc(QStringLiteral("create_family"), Json{{"family_name", "Benchfamilie"}})
                .execute());
        familyId = QString::fromStdString(family.get<std::string>());
        for (int start = 0; start < recipeCount; start += 100) {
            Json rows = Json::array();
            for (int n = start; n < start + 100; ++n)
                rows.push_back(recipeRow(familyId, userId, n));
            testing::awaitTask(owner->from(QStringLiteral("recipes")).insert(rows).execute());
        }
        const Json list = testing::awaitTask(recipeListQuery(*owner, familyId).execute());
        // Copied right after the list query, because the owner client keeps using this recorder
        // and the end-to-end benchmark overwrites its last answer.
        recorded = recorder->last;
        // A list cut short, for example by a row limit of the backend, must not become the
        // measured answer.
        if (!list.is_array() || int(list.size()) != recipeCount)
            return false;

        replay = std::make_unique<ReplayServer>(httpMessage(recorded));
        replay->moveToThread(&replayThread);
        replayThread.start();
        quint16 port = 0;
        // The call blocks until listen() has returned, so the reference to port stays valid and
        // the URL below gets the real number. It would deadlock if the server lived on the calling
        // thread.
        QMetaObject::invokeMethod(
            replay.get(), [&] { port = replay->listen(); }, Qt::BlockingQueuedConnection);
        replayUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        return port != 0;
    }
};

// Benchmark functions receive only their state, so they reach the prepared data through this
// pointer. It refers to a local of main and is set before the benchmarks run.
Setup* setup = nullptr;

// One iteration covers building the request, the exchange and the mapping into records. A wrong
// count marks the run as failed; the reporter then keeps no time for it, and the ratio is printed
// as not measured.
void runListQuery(benchmark::State& state, supabase::SupabaseClient& client) {
    for (auto _ : state) {
        const QByteArray text =
            testing::awaitTask(recipeListQuery(client, setup->familyId).executeText());
        const QList<Recipe> recipes = fromJsonText<Recipe>(text);
        if (recipes.size() != recipeCount) {
            state.SkipWithError("wrong number of recipes");
            return;
        }
        benchmark::DoNotOptimize(recipes.constData());
    }
    state.counters["bytes"] = double(setup->recorded.body.size());
}

void BM_ClientAgainstReplay(benchmark::State& state) {
    // This client never signs in, which is enough here because the replay server does not look at
    // the request.
    auto client = makeClient(setup->replayUrl, setup->backend.anonKey(), appHttpClient());
    runListQuery(state, *client);
}

void BM_EndToEndAgainstBackend(benchmark::State& state) {
    // The owner is signed in, so the backend answers with the family's rows. Each answer also
    // passes through the recorder, whose copy is part of this figure.
    runListQuery(state, *setup->owner);
}

// The share of parsing and mapping alone, to see where the client's time goes: read in place
// from the text (the path the list takes), and through a JSON tree (the path of other answers).
void BM_ParseAndMapOnly(benchmark::State& state) {
    for (auto _ : state) {
        const QList<Recipe> recipes = fromJsonText<Recipe>(setup->recorded.body);
        benchmark::DoNotOptimize(recipes.constData());
    }
}

void BM_ParseTreeAndMapOnly(benchmark::State& state) {
    for (auto _ : state) {
        // The tree is moved into the mapping and used up, so each iteration parses the text again.
        Json rows = Json::parse(setup->recorded.body.constBegin(), setup->recorded.body.constEnd());
        const QList<Recipe> recipes = fromJsonList<Recipe>(std::move(rows));
        benchmark::DoNotOptimize(recipes.constData());
    }
}

// Real time is used because waiting for a server is not CPU time of this thread. The unit has to
// stay milliseconds for the replay benchmark, since its time is divided by the Node script's
// figure in milliseconds.
BENCHMARK(BM_ParseAndMapOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ParseTreeAndMapOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ClientAgainstReplay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_EndToEndAgainstBackend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Mean milliseconds per query of the official client, or a negative value when Node fails.
double officialClientMs() {
    QProcess node;
    // Errors of the script go to our own error output, which keeps its standard output pure JSON
    // for the parser below.
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral("node"), {QStringLiteral(ZESTREL_JS_BENCH), setup->replayUrl,
                                        QString::fromLatin1(setup->backend.anonKey()),
                                        setup->familyId, QString::number(recipeCount)});
    // Waits at most 300,000 ms, five minutes. A Node that cannot be started ends here too, as the
    // wait then returns false.
    if (!node.waitForFinished(300000) || node.exitCode() != 0)
        return -1;
    // Output that is not JSON gives an empty object; meanMs then falls back to -1 and the ratio is
    // reported as not measured.
    const QJsonObject figures = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    std::printf("official client (Node %s): %.2f ms per query over %d queries\n",
                qPrintable(figures.value(QStringLiteral("node")).toString()),
                figures.value(QStringLiteral("meanMs")).toDouble(),
                figures.value(QStringLiteral("iterations")).toInt());
    return figures.value(QStringLiteral("meanMs")).toDouble(-1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Declared after the application object, so its sockets and processes are gone before the
    // application is.
    Setup data;
    if (!data.start()) {
        std::fprintf(stderr, "bench_supabase_client: could not prepare the backend\n");
        return 1;
    }
    setup = &data;
    std::printf("recorded answer: %d rows, %lld bytes\n", recipeCount,
                static_cast<long long>(data.recorded.body.size()));
    bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The setup is still alive here, so the replay server can answer Node as well. With 10 ms for
    // our client and 25 ms for the official one the ratio is 0.40, within the target of 0.50. A
    // filter that leaves out the replay benchmark yields a time of zero and no ratio.
    bench::printRatio("our client / official client", reporter.times("BM_ClientAgainstReplay").real,
                      officialClientMs(), 0.50);
    return 0;
}

// The web import of a 1 MB recipe page: from loopback to the draft recipe, and from the page's
// bytes to the draft alone, against the 50 ms goal; gumbo's parse of the same bytes shows how
// much of it the parser takes.

#include "core/recipe_import/recipe_import.h"
#include "run_times.h"
#include "support/await_task.h"
#include "web/network_web_client.h"

#include <benchmark/benchmark.h>
#include <future>
#include <gumbo.h>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace zestrel;
using testing::awaitTask;

namespace {

// In milliseconds, the unit in which the reporter's times are compared with it below.
constexpr double goalMilliseconds = 50;

// A page shaped like a large recipe portal's: styles and scripts inline, the recipe as
// JSON-LD, and the rest markup (navigation, the recipe, comments, recommendations).
QByteArray recipePage() {
    QByteArray page = "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"
                      "<title>Omas Kartoffelsuppe</title>\n";
    for (int i = 0; i < 40; ++i)
        page += "<meta property=\"og:tag" + QByteArray::number(i) +
                "\" content=\"Kartoffelsuppe mit Würstchen\"><link rel=\"preload\" href=\"/s/" +
                QByteArray::number(i) + ".js\" as=\"script\">\n";
    page += "<style>";
    for (int i = 0; i < 1500; ++i)
        page += ".c" + QByteArray::number(i) + "{margin:0 4px;padding:2px;color:#3a3a3a}\n";
    page += "</style><script>";
    // Each line holds a "</div>" inside a string, which a parser has to take as script text and
    // not as an end tag, and an "ä", which is two bytes in UTF-8.
    for (int i = 0; i < 4000; ++i)
        page += "window.__d" + QByteArray::number(i) +
                "=function(a,b){return a<b?{x:a,y:\"</div>\"}:[b,a,'ä']};\n";
    page += "</script>\n<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
            "\"@type\":\"Recipe\",\"name\":\"Omas Kartoffelsuppe\",\"recipeYield\":\"4 Portionen\","
            "\"image\":[\"https://bilder.example/suppe.jpg\"],\"recipeCategory\":\"Suppe\","
            "\"recipeIngredient\":[";
    // The comma goes before each entry but the first, which keeps the JSON array valid. The
    // amounts run from 100 g to 575 g.
    for (int i = 0; i < 20; ++i)
        page += QByteArray(i ? "," : "") + "\"" + QByteArray::number(100 + i * 25) +
                " g Zutat Nummer " + QByteArray::number(i) + "\"";
    page += "],\"recipeInstructions\":[";
    for (int i = 0; i < 10; ++i)
        page += QByteArray(i ? "," : "") +
                "{\"@type\":\"HowToStep\",\"text\":\"Schritt mit Kartoffeln und Brühe, "
                "etwa 10 Minuten köcheln lassen.\"}";
    page += "]}</script></head><body><nav><ul>";
    for (int i = 0; i < 200; ++i)
        page += "<li class=\"nav-item\"><a href=\"/kategorie/" + QByteArray::number(i) +
                "\">Kategorie " + QByteArray::number(i) + "</a></li>";
    page += "</ul></nav><main><article>";
    // Fills up to 999,800 bytes. A comment block is about 150 bytes and the closing tags 31, so
    // both fit into the 200 bytes held back and the page ends just below 1,000,000.
    while (page.size() < 1000 * 1000 - 200)
        page += "<div class=\"comment\"><img src=\"/a.png\" alt=\"\"><p><b>Leserin</b> schrieb: "
                "Sehr lecker, wir haben noch Speck dazugegeben &amp; etwas Majoran.</p></div>\n";
    page += "</article></main></body></html>";
    return page;
}

// Serves the page on loopback from a thread of its own, as a remote site would.
class LoopbackSite : public QThread {
public:
    explicit LoopbackSite(QByteArray page)
        : page_(std::move(page)) {}
    // run() uses page_ and port_, so the thread has to end before they are destroyed: quit()
    // leaves its event loop and wait() joins it. Destroying a QThread that still runs would abort
    // the program.
    ~LoopbackSite() override {
        quit();
        wait();
    }

    // Hides QThread::start and blocks until run() has published its port, so the address can be
    // used as soon as it is returned. A promise hands out its future only once, so this can be
    // called once per object.
    QString start() {
        QThread::start();
        return QStringLiteral("http://127.0.0.1:%1/rezept").arg(port_.get_future().get());
    }

protected:
    void run() override {
        // Created inside run() so that the server and its sockets belong to this thread and are
        // served by its event loop.
        QTcpServer server;
        // No port is given, so the system picks a free one and parallel runs do not collide.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [&server, this] {
            // A single signal can stand for several waiting connections, hence the loop until none
            // is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, [socket, this] {
                    // The empty line ends a request's header; nothing is answered before it is
                    // seen.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The connection is not closed after the answer, so the client knows from
                    // Content-Length alone where the page ends. It has to be the size in bytes.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(page_.size()) + "\r\n\r\n");
                    socket->write(page_);
                });
            }
        });
        // Set after listen(), when the port is known. A client that connects before exec() runs
        // waits in the system's queue and is served once the loop starts.
        port_.set_value(server.serverPort());
        exec();
    }

private:
    QByteArray page_;
    std::promise<quint16> port_;
};

const QByteArray& page() {
    // Built on the first call and then kept, so all benchmarks parse the same bytes and their
    // times can be set against each other.
    static const QByteArray bytes = recipePage();
    return bytes;
}

void BM_ImportFromLoopback(benchmark::State& state) {
    LoopbackSite site(page());
    const QString address = site.start();
    // One client for all iterations, declared after the site and therefore released before the
    // site's thread is stopped.
    const auto web = std::make_shared<web::NetworkWebClient>();
    for (auto _ : state) {
        const RecipeImportResult result =
            awaitTask(importRecipeFromUrl(web, address, QStringLiteral("familie")));
        benchmark::DoNotOptimize(result.recipe.ingredients().size());
    }
    state.counters["page_bytes"] = double(page().size());
}
// The site's thread belongs to this process, so the CPU time it spends sending the page is counted
// as well.
BENCHMARK(BM_ImportFromLoopback)
    ->Unit(benchmark::kMillisecond)
    // The page is read on a worker thread: its time counts, waiting for the network does not.
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

void BM_PageToDraft(benchmark::State& state) {
    const QUrl url(QStringLiteral("https://koch.example/rezept"));
    for (auto _ : state) {
        // The bytes and their content type are handed over directly, so neither sockets nor the
        // loopback server have a part in this time.
        const RecipeImportResult result = importRecipeFromPage(page(), "text/html; charset=utf-8",
                                                               url, QStringLiteral("familie"));
        benchmark::DoNotOptimize(result.recipe.ingredients().size());
    }
}
BENCHMARK(BM_PageToDraft)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

void BM_GumboParseAlone(benchmark::State& state) {
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page().constData(),
                                                       size_t(page().size()));
        benchmark::DoNotOptimize(output);
        // Freeing the tree is inside the timed loop, so the figure covers the parser's whole cost
        // and no iteration leaves memory behind.
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
}
BENCHMARK(BM_GumboParseAlone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::fastest)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the benchmarks, because Qt's network classes need an application object
    // and its event loop.
    QCoreApplication application(argc, argv);
    const auto options = bench::outputOptions(argc, argv);
    if (!bench::initializeInterleaved(argc, argv))
        return 1;
    bench::RunTimesReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // From the fastest CPU times of this run, in milliseconds.
    bench::printRatio("1 MB page from loopback to draft (CPU) / 50 ms goal",
                      reporter.times("BM_ImportFromLoopback").cpu, goalMilliseconds, 1.0);
    bench::printRatio("1 MB page bytes to draft / 50 ms goal", reporter.times("BM_PageToDraft").cpu,
                      goalMilliseconds, 1.0);
    // Both times come from the same bytes in the same run, so the ratio shows what the import adds
    // to the parse: 13 ms against 10 ms would be 1.3.
    bench::printRatio("1 MB page bytes to draft / gumbo parse alone",
                      reporter.times("BM_PageToDraft").cpu,
                      reporter.times("BM_GumboParseAlone").cpu, 1.3);
    return 0;
}

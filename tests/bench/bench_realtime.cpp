// Change-to-delivery latency of the realtime service on loopback: one writer changes the
// family's shopping list through REST as fast as answers come back (insert, update, delete,
// 1,000 changes), while 1 and then 20 members follow the list, each on a socket of their own.
// Latency is the arrival time minus the change's commit_timestamp (milliseconds; same
// clock). Prints p50, p99 and the maximum per run (goal: p99 <= 50 ms).
// Arguments are ignored (scripts/bench passes Google Benchmark flags to every bench).

#include "backend_process.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qtestsupport_core.h>
#include <QWebSocket>
#include <vector>

using namespace zestrel::testing;

namespace {

// Steps repeat in threes, so 1,000 changes are 334 inserts, 333 updates and 333 deletes. The last
// one, number 999 counted from 0, is an insert, so a run without errors leaves one item in the
// list.
constexpr int changeCount = 1000;

struct Account {
    QByteArray token;
    QString userId;
};

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The number becomes part of the email address, so each account needs its own: main uses 0 for the
// owner and 1 to 20 for the members. An answer without a session yields empty strings, not an
// error.
Account signUp(const BackendProcess& backend, int n) {
    const auto result =
        httpRequest("POST", backend.url() + QStringLiteral("/auth/v1/signup"),
                    {{"apikey", backend.anonKey()}, {"Content-Type", "application/json"}},
                    compact({{"email", QStringLiteral("live%1@example.org").arg(n)},
                             {"password", "geheim123"}}));
    const QJsonObject session = result.json().object();
    return {session[QStringLiteral("access_token")].toString().toUtf8(),
            session[QStringLiteral("user")].toObject()[QStringLiteral("id")].toString()};
}

// Calls a database function as the given account, with the arguments as a JSON object in the body.
// The status is not checked here; the caller gets the result as it came.
HttpResult rpc(const BackendProcess& backend, const Account& account, const QString& function,
               const QJsonObject& args) {
    return httpRequest("POST", backend.url() + QStringLiteral("/rest/v1/rpc/") + function,
                       {{"apikey", backend.anonKey()},
                        {"Authorization", "Bearer " + account.token},
                        {"Content-Type", "application/json"}},
                       compact(args));
}

// One member's socket on the family's list; records the latency of every change it gets.
class Follower : public QObject {
public:
    // Handlers are connected before the socket opens. The latencies vector is held by reference
    // and shared by all followers of a run, so it must outlive them; it needs no lock because
    // their handlers run on the one event loop.
    Follower(const BackendProcess& backend, const Account& account, const QString& familyId,
             std::vector<qint64>& latencies)
        : latencies_(latencies) {
        connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            // Taken before the JSON is parsed, so parsing this message does not count towards its
            // own latency.
            const qint64 arrived = QDateTime::currentMSecsSinceEpoch();
            // A frame is an array of join reference, reference, topic, event and payload, so index
            // 3 is the event and index 4 the payload.
            const QJsonArray frame = QJsonDocument::fromJson(text.toUtf8()).array();
            const QString event = frame.at(3).toString();
            if (event == QStringLiteral("system"))
                subscribed_ = true;
            if (event != QStringLiteral("postgres_changes"))
                return;
            const QString committed =
                frame.at(4)[QStringLiteral("data")][QStringLiteral("commit_timestamp")].toString();
            // Both sides are milliseconds since the epoch: a change committed at 10.250 s and
            // received at 10.262 s is recorded as 12.
            latencies_.push_back(
                arrived - QDateTime::fromString(committed, Qt::ISODateWithMs).toMSecsSinceEpoch());
        });
        // account and familyId are captured by value because the connection is made after the
        // constructor has returned, when its reference parameters may no longer be valid.
        connect(&socket_, &QWebSocket::connected, this, [this, account, familyId] {
            const QJsonObject binding{{"event", "*"},
                                      {"schema", "public"},
                                      {"table", "shopping_list_items"},
                                      {"filter", "family_id=eq." + familyId}};
            const QJsonObject payload{
                {"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}},
                {"access_token", QString::fromLatin1(account.token)}};
            // The same references and topic can serve every follower, since each has a socket of
            // its own.
            socket_.sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonArray{"1", "1", "realtime:list", "phx_join", payload})
                    .toJson(QJsonDocument::Compact)));
        });
        // Swapping these letters turns http into ws and, equally, https into wss.
        QString address = backend.url();
        address.replace(QStringLiteral("http"), QStringLiteral("ws"));
        socket_.open(QUrl(address + QStringLiteral("/realtime/v1/websocket?vsn=2.0.0&apikey=") +
                          QString::fromLatin1(backend.anonKey())));
    }

    bool subscribed() const { return subscribed_; }

private:
    QWebSocket socket_;
    std::vector<qint64>& latencies_;
    bool subscribed_ = false;
};

// Changes the list one request after the other: insert, update, delete, again.
class Writer : public QObject {
public:
    Writer(const BackendProcess& backend, Account account, QString familyId)
        : backend_(backend)
        , account_(std::move(account))
        , familyId_(std::move(familyId)) {}

    void start() { next(); }
    // sent_ is raised before the request goes out, so it reaches changeCount while the last answer
    // is still outstanding; busy_ covers that gap.
    bool done() const { return sent_ == changeCount && !busy_; }
    int errors() const { return errors_; }

private:
    // Sends one change and returns; the finished handler calls it again, so at most one request is
    // in flight. The update and delete depend on this, because they need the id that the insert's
    // answer stored in itemId_.
    void next() {
        busy_ = false;
        if (sent_ == changeCount)
            return;
        // The step comes from the old value, while the item text below uses the raised one: the
        // first insert is "Milch 1", the next "Milch 4".
        const int step = sent_++ % 3;
        const QString list = backend_.url() + QStringLiteral("/rest/v1/shopping_list_items");
        QNetworkRequest request;
        request.setRawHeader("apikey", backend_.anonKey());
        request.setRawHeader("Authorization", "Bearer " + account_.token);
        request.setRawHeader("Content-Type", "application/json");
        QByteArray method;
        QByteArray body;
        if (step == 0) {
            method = "POST";
            request.setUrl(QUrl(list + QStringLiteral("?select=id")));
            // Asks for the inserted row in the answer, which select=id cuts down to the id that
            // the next two steps need.
            request.setRawHeader("Prefer", "return=representation");
            body = compact(
                {{"family_id", familyId_}, {"text", QStringLiteral("Milch %1").arg(sent_)}});
        } else if (step == 1) {
            method = "PATCH";
            request.setUrl(QUrl(list + QStringLiteral("?id=eq.") + itemId_));
            body = compact({{"is_checked", true}});
        } else {
            method = "DELETE";
            request.setUrl(QUrl(list + QStringLiteral("?id=eq.") + itemId_));
        }
        busy_ = true;
        QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply, method] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray answer = reply->readAll();
            // Without any HTTP answer the status is 0 and also counts as an error. After a failed
            // insert itemId_ keeps its previous value.
            if (status < 200 || status >= 300)
                ++errors_;
            else if (method == "POST")
                itemId_ = QJsonDocument::fromJson(answer)
                              .array()
                              .first()[QStringLiteral("id")]
                              .toString();
            // The reply is still emitting its signal here, so it is deleted later from the event
            // loop.
            reply->deleteLater();
            next();
        });
    }

    const BackendProcess& backend_;
    Account account_;
    QString familyId_;
    QString itemId_;
    QNetworkAccessManager manager_;
    int sent_ = 0;
    int errors_ = 0;
    bool busy_ = false;
};

// Takes a copy, so sorting leaves the caller's order alone. With 1,000 values, p 0.50 picks index
// 500, and p 1.0 gives 1000, which is limited to 999, the maximum. The empty case must return
// first, because size() - 1 would wrap around.
qint64 percentile(std::vector<qint64> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(backend.error()));
        return 1;
    }
    const Account owner = signUp(backend, 0);
    // The function answers with a bare JSON string, so removing the quotes leaves the id.
    const QString familyId = QString::fromUtf8(rpc(backend, owner, QStringLiteral("create_family"),
                                                   {{"family_name", "Messfamilie"}})
                                                   .body)
                                 .remove(u'"');
    const QString code =
        QJsonDocument::fromJson(
            httpRequest("GET",
                        backend.url() +
                            QStringLiteral("/rest/v1/families?select=invite_code&id=eq.") +
                            familyId,
                        {{"apikey", backend.anonKey()}, {"Authorization", "Bearer " + owner.token}})
                .body)
            .array()
            .first()[QStringLiteral("invite_code")]
            .toString();
    std::vector<Account> members;
    for (int n = 1; n <= 20; ++n) {
        members.push_back(signUp(backend, n));
        rpc(backend, members.back(), QStringLiteral("join_family_by_code"), {{"code", code}});
    }

    int failures = 0;
    for (int followers : {1, 20}) {
        std::vector<qint64> latencies;
        // Declared after latencies and therefore destroyed before it, as the followers write into
        // that vector.
        std::vector<std::unique_ptr<Follower>> sockets;
        for (int i = 0; i < followers; ++i)
            sockets.push_back(
                std::make_unique<Follower>(backend, members[size_t(i)], familyId, latencies));
        // Writing starts only when every follower is subscribed; changes made earlier could be
        // missed, and the delivery count would never be reached.
        if (!QTest::qWaitFor(
                [&] {
                    return std::all_of(sockets.begin(), sockets.end(),
                                       [](const auto& s) { return s->subscribed(); });
                },
                60000)) {
            std::fprintf(stderr, "followers did not subscribe\n");
            return 1;
        }
        Writer writer(backend, owner, familyId);
        QElapsedTimer clock;
        clock.start();
        writer.start();
        // Each follower should get each change: 1,000 deliveries with one follower, 20,000 with
        // twenty.
        const size_t expected = size_t(changeCount) * size_t(followers);
        // Waiting here runs the event loop that drives both the writer and the sockets. The writer
        // may finish before the last deliveries arrive, so both conditions are needed.
        const bool complete =
            QTest::qWaitFor([&] { return writer.done() && latencies.size() >= expected; }, 300000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("realtime, %2d follower(s): %d changes in %.2f s, %zu of %zu deliveries, "
                    "latency p50 %lld ms, p99 %lld ms, max %lld ms, %d write errors\n",
                    followers, changeCount, seconds, latencies.size(), expected,
                    static_cast<long long>(percentile(latencies, 0.50)),
                    static_cast<long long>(percentile(latencies, 0.99)),
                    static_cast<long long>(percentile(latencies, 1.0)), writer.errors());
        std::fflush(stdout);
        // Missing deliveries or write errors make the exit code 1. The latency goal does not
        // affect it and has to be read from the printed line.
        if (!complete || writer.errors() > 0)
            ++failures;
    }
    backend.stop();
    return failures == 0 ? 0 : 1;
}

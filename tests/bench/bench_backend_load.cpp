// 200 clients at once against a running zestrel-backend, each a signed-in member sending the
// app's mix one request after the other (the recipe list, a recipe, saving a list item, ticking
// one off), first alone, then while 20 slow clients hold connections open with requests that
// never end and one user runs a slow filter 8 times at once. Prints p50/p99 of the mix for both
// runs, the p99 ratio (target at most 3) and the server's peak memory.
// Arguments are ignored (scripts/bench passes Google Benchmark flags to every bench).

#include "backend_process.h"
#include "db/pg_connection.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <random>
#include <vector>

using namespace zestrel::testing;

namespace {

// Each measured run sends 200 * 40 = 8000 requests. The count is tied to seed(), whose accounts
// last0 to last199 are the mix clients, while last200 is the slow user.
constexpr int clientCount = 200;
constexpr int requestsPerClient = 40;
constexpr int slowConnections = 20;
constexpr int slowFilters = 8;
// Must equal the number of recipes the script in seed() inserts for the first family; seed()
// compares it with the ids it reads back.
constexpr int recipeCount = 100;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One keep-alive HTTP/1.1 connection sending one request at a time; answers carry a
// Content-Length (the server always sends one).
class Connection : public QObject {
public:
    using Done = std::function<void(int status, const QByteArray& body)>;

    explicit Connection(QUrl base)
        : base_(std::move(base)) {
        connect(&socket_, &QTcpSocket::readyRead, this, &Connection::readable);
        // A close while no request is waiting is harmless: fail() then does nothing, and the next
        // send() reconnects.
        connect(&socket_, &QTcpSocket::disconnected, this, [this] { fail(); });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this] { fail(); });
    }

    // Only one request may be outstanding, because a second call would replace done_ and the first
    // callback would never run. Each line in `headers` must end with CRLF, as Content-Length is
    // appended directly behind them.
    void send(const QByteArray& method, const QByteArray& target, const QByteArray& headers,
              const QByteArray& body, Done done) {
        done_ = std::move(done);
        buffer_.clear();
        // The first request and any request after a lost connection open the socket here. Writing
        // need not wait for the connection, since QTcpSocket buffers the bytes until it is
        // established.
        if (socket_.state() != QAbstractSocket::ConnectedState) {
            socket_.abort();
            socket_.connectToHost(base_.host(), quint16(base_.port()));
        }
        socket_.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

private:
    // Runs for every chunk that arrives and returns until the answer is complete, so a head or
    // body may be split anywhere.
    void readable() {
        buffer_ += socket_.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0 || !done_)
            return;
        // Lowercased because header names are case-insensitive; the body is later cut from the
        // untouched buffer.
        const QByteArray head = buffer_.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qint64 length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        // The 4 is the blank line's CRLF CRLF. With the head ending at byte 100 and a length of
        // 50, the answer is complete at 154 bytes.
        if (buffer_.size() < end + 4 + length)
            return;
        // "HTTP/1.1 " takes nine characters, so the three status digits start at offset 9.
        const int status = buffer_.mid(9, 3).toInt();
        const QByteArray body = buffer_.mid(end + 4, length);
        buffer_.clear();
        finish(status, body);
    }

    // Status 0 stands for a lost connection, which MixClient counts as an error like any status
    // outside 200 to 299.
    void fail() {
        if (done_)
            finish(0, {});
    }

    void finish(int status, const QByteArray& body) {
        // The callback usually calls send() again, which stores a new done_. It is therefore moved
        // out and reset before the call; a reset afterwards would wipe the next request's
        // callback.
        Done done = std::move(done_);
        done_ = nullptr;
        done(status, body);
    }

    QUrl base_;
    QTcpSocket socket_;
    QByteArray buffer_;
    Done done_;
};

struct Account {
    QByteArray token;
    QString userId;
};

// Latencies are in nanoseconds and include those of failed requests, so `errors` counts a subset
// of them. runMix() sorts them before returning.
struct Results {
    std::vector<qint64> latencies;
    int errors = 0;
};

// A member using the app: the list, a recipe, saving an item, ticking one off.
class MixClient : public QObject {
public:
    // Address, key and token are copied into the client here, so the server must be up and the
    // account signed in before. The seed gives each client its own repeatable stream of random
    // numbers.
    MixClient(const BackendProcess& backend, Account account, QString familyId,
              QStringList recipeIds, int seed)
        : account_(std::move(account))
        , familyId_(std::move(familyId))
        , recipeIds_(std::move(recipeIds))
        , random_(seed)
        , connection_(QUrl(backend.url())) {
        headers_ = "apikey: " + backend.anonKey() + "\r\nAuthorization: Bearer " + account_.token +
                   "\r\nContent-Type: application/json\r\n";
    }

    // `results` must stay alive until `finished` is called. The connection and the ids of saved
    // items carry over from one run to the next, so a later run can tick items saved in an earlier
    // one.
    void run(int requests, Results* results, std::function<void()> finished) {
        left_ = requests;
        results_ = results;
        finished_ = std::move(finished);
        next();
    }

private:
    void next() {
        // With 5 requests, left_ goes from 5 to 0 over five sends and the sixth call reports the
        // end.
        if (left_-- == 0) {
            finished_();
            return;
        }
        // 0 to 39 reads the list, 40 to 64 a recipe, 65 to 84 saves and 85 to 99 ticks, hence 40,
        // 25, 20 and 15 percent. A tick drawn before this client has saved anything becomes a
        // save, which also keeps the modulo below from dividing by zero.
        const int pick = int(random_() % 100);
        const QByteArray family = familyId_.toUtf8();
        QByteArray method = "GET";
        QByteArray target;
        QByteArray extra;
        QByteArray body;
        bool saving = false;
        if (pick < 40) {
            target = "/rest/v1/recipes?select=*&family_id=eq." + family +
                     "&order=created_at.desc.nullslast";
        } else if (pick < 65) {
            target = "/rest/v1/recipes?select=*&id=eq." +
                     recipeIds_[int(random_() % recipeIds_.size())].toUtf8();
            extra = "Accept: application/vnd.pgrst.object+json\r\n";
        } else if (pick < 85 || itemIds_.isEmpty()) {
            method = "POST";
            target = "/rest/v1/shopping_list_items?select=id";
            // Asks for the inserted row in the answer; without it there would be no id to remember
            // for later ticks.
            extra = "Prefer: return=representation\r\n";
            body = compact({{"family_id", familyId_},
                            {"text", QStringLiteral("Milch %1").arg(left_)},
                            {"amount", "1 l"},
                            {"created_by", account_.userId}});
            saving = true;
        } else {
            method = "PATCH";
            target = "/rest/v1/shopping_list_items?id=eq." +
                     itemIds_[int(random_() % itemIds_.size())].toUtf8();
            body = compact({{"is_checked", bool(random_() % 2)}});
        }
        // Started after the request is built, so the latency covers sending, waiting and, where
        // needed, reconnecting. One clock is enough because the client never has two requests
        // under way.
        clock_.start();
        connection_.send(method, target, headers_ + extra, body,
                         [this, saving](int status, const QByteArray& answer) {
                             results_->latencies.push_back(clock_.nsecsElapsed());
                             if (status < 200 || status >= 300) {
                                 // The counter is shared by all clients of a run, so at most three
                                 // messages are printed per run while every error is counted.
                                 if (++results_->errors <= 3)
                                     std::fprintf(stderr, "error %d: %s\n", status,
                                                  answer.left(200).constData());
                             } else if (saving) {
                                 const auto rows = QJsonDocument::fromJson(answer).array();
                                 if (!rows.isEmpty())
                                     itemIds_ << rows.first()[QStringLiteral("id")].toString();
                             }
                             // Goes on after an error too; a client that stopped early would never
                             // report its end and runMix() would wait forever.
                             next();
                         });
    }

    Account account_;
    QString familyId_;
    QStringList recipeIds_;
    QStringList itemIds_;
    std::mt19937 random_;
    Connection connection_;
    QByteArray headers_;
    QElapsedTimer clock_;
    int left_ = 0;
    Results* results_ = nullptr;
    std::function<void()> finished_;
};

// Opens a connection and sends a request head that never ends, a line every two seconds;
// when the server closes it, opens the next.
class SlowClient : public QObject {
public:
    explicit SlowClient(const QUrl& base)
        : base_(base) {
        // The pause keeps a server that closes at once from causing a tight reconnect loop.
        // Passing `this` as context cancels a pending reopen when the client is destroyed.
        connect(&socket_, &QTcpSocket::disconnected, this,
                [this] { QTimer::singleShot(100, this, &SlowClient::open); });
        connect(&tick_, &QTimer::timeout, this, [this] {
            if (socket_.state() == QAbstractSocket::ConnectedState)
                socket_.write("X-Slow: 1\r\n");
        });
        tick_.start(2000);
        open();
    }
    // Removes the signal connections without closing the socket. Destroying an open socket emits
    // disconnected, which would otherwise run the reopen lambda on an object already being torn
    // down.
    ~SlowClient() override { socket_.disconnect(this); }

private:
    void open() {
        socket_.abort();
        socket_.connectToHost(base_.host(), quint16(base_.port()));
        // The blank line that would end the head is left out, and the timer only adds further
        // header lines.
        socket_.write("GET /rest/v1/recipes HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }

    QUrl base_;
    QTcpSocket socket_;
    QTimer tick_;
};

// One user reading with a filter that takes longer than any statement may run, again and
// again, `slowFilters` at a time.
class SlowFilterClient : public QObject {
public:
    SlowFilterClient(const BackendProcess& backend, const Account& account,
                     const QString& familyId) {
        headers_ =
            "apikey: " + backend.anonKey() + "\r\nAuthorization: Bearer " + account.token + "\r\n";
        // Each level of nesting multiplies the family's recipes: with the 300 that seed() inserts,
        // the innermost level comes to 300 * 300 * 300 = 27 million rows.
        target_ = "/rest/v1/recipes?select=id,families(recipes(id,families(recipes(id))))&"
                  "family_id=eq." +
                  familyId.toUtf8();
        for (int i = 0; i < slowFilters; ++i) {
            // Held by pointer so that each Connection keeps its address while the vector grows;
            // the callbacks in send() capture it by reference.
            connections_.push_back(std::make_unique<Connection>(QUrl(backend.url())));
            send(*connections_.back());
        }
    }
    void stop() { stopped_ = true; }
    int answered() const { return answered_; }

private:
    void send(Connection& connection) {
        // Any outcome counts as answered, including a timeout error or a lost connection, and is
        // followed at once by the same request. After stop() the requests still under way are not
        // cancelled, they are just not repeated.
        connection.send("GET", target_, headers_, {}, [this, &connection](int, const QByteArray&) {
            ++answered_;
            if (!stopped_)
                send(connection);
        });
    }

    QByteArray headers_;
    QByteArray target_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool stopped_ = false;
    int answered_ = 0;
};

// A failed sign-in does not throw: missing JSON fields turn into empty strings, and seed()
// recognises the failure by the empty token.
Account signIn(const BackendProcess& backend, const QString& email) {
    const auto result =
        httpRequest("POST", backend.url() + QStringLiteral("/auth/v1/token?grant_type=password"),
                    {{"apikey", backend.anonKey()}, {"Content-Type", "application/json"}},
                    compact({{"email", email}, {"password", "geheim123"}}));
    const auto json = result.json();
    return {json["access_token"].toString().toUtf8(), json["user"]["id"].toString()};
}

// Accounts, two families and their recipes, written straight into the database: sign-ups are
// limited per address, and every client here comes from one.
bool seed(const BackendProcess& backend, std::vector<Account>& members, Account& slowUser,
          QString& familyId, QString& slowFamilyId, QStringList& recipeIds) {
    zestrel::backend::PgConnection db(backend.superuserConninfo());
    // generate_series(0, 200) yields 201 accounts. The slow user gets a family of its own, so the
    // slow filter reads other recipes than the mix. The bcrypt cost of 4 is the lowest there is,
    // which keeps the 201 sign-ins below short. The closing analyze gives the planner statistics
    // for the freshly loaded tables.
    db.execScript(R"SQL(
insert into auth.users (id, email, aud, role, email_confirmed_at, encrypted_password,
                        raw_user_meta_data)
select gen_random_uuid(), 'last' || n || '@example.org', 'authenticated', 'authenticated', now(),
       extensions.crypt('geheim123', extensions.gen_salt('bf', 4)),
       jsonb_build_object('display_name', 'Person ' || n)
from generate_series(0, 200) n;
insert into public.families (id, name, invite_code, created_by)
values ('aaaaaaaa-0000-4000-8000-000000000001', 'Lasttest', 'ABCDEFGHJK',
        (select id from auth.users where email = 'last0@example.org')),
       ('aaaaaaaa-0000-4000-8000-000000000002', 'Langsam', 'ABCDEFGHJM',
        (select id from auth.users where email = 'last200@example.org'));
insert into public.family_members (family_id, user_id, role)
select 'aaaaaaaa-0000-4000-8000-000000000001',
       id, case when email = 'last0@example.org' then 'owner' else 'member' end
from auth.users where email <> 'last200@example.org';
insert into public.family_members (family_id, user_id, role)
select 'aaaaaaaa-0000-4000-8000-000000000002', id, 'owner'
from auth.users where email = 'last200@example.org';
insert into public.recipes (family_id, title, ingredients, steps, categories, servings,
                            created_by)
select 'aaaaaaaa-0000-4000-8000-000000000001', 'Rezept ' || n,
       '[{"name":"Mehl","amount":"200 g"},{"name":"Milch","amount":"0,5 l"}]',
       '["Rühren","Backen"]', '["Dessert"]', 4,
       (select id from auth.users where email = 'last0@example.org')
from generate_series(1, 100) n;
insert into public.recipes (family_id, title, created_by)
select 'aaaaaaaa-0000-4000-8000-000000000002', 'Langsam ' || n,
       (select id from auth.users where email = 'last200@example.org')
from generate_series(1, 300) n;
analyze;
)SQL");
    // These ids repeat the ones written in the script and must change together with them.
    familyId = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    slowFamilyId = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002");
    const auto ids =
        db.exec("select id::text from public.recipes where family_id = $1", {familyId.toUtf8()});
    for (int row = 0; row < ids.rows(); ++row)
        recipeIds << QString::fromUtf8(ids.value(row, 0));
    // Signs in one after the other, so members[n] belongs to last<n>; main() pairs clients and
    // accounts by that index.
    for (int n = 0; n < clientCount; ++n)
        members.push_back(signIn(backend, QStringLiteral("last%1@example.org").arg(n)));
    slowUser = signIn(backend, QStringLiteral("last200@example.org"));
    const bool signedIn = std::all_of(members.begin(), members.end(),
                                      [](const Account& a) { return !a.token.isEmpty(); });
    return signedIn && !slowUser.token.isEmpty() && recipeIds.size() == recipeCount;
}

// Every client sends `requests`, all at once; returns when all are done.
Results runMix(std::vector<std::unique_ptr<MixClient>>& clients, int requests) {
    Results results;
    results.latencies.reserve(clients.size() * size_t(requests));
    // Needs at least one client and one request. With none, quit() would be called before exec()
    // or not at all, and the loop would never end.
    int running = int(clients.size());
    QEventLoop loop;
    for (auto& client : clients)
        client->run(requests, &results, [&] {
            if (--running == 0)
                loop.quit();
        });
    // The answers are handled only inside this loop. When it ends every client has finished, so
    // none still uses its pointer to the local `results`.
    loop.exec();
    std::sort(results.latencies.begin(), results.latencies.end());
    return results;
}

double percentile(const Results& results, double p) {
    const auto& l = results.latencies;
    return l.empty() ? 0 : l[std::min(l.size() - 1, size_t(p * double(l.size())))] / 1e6;
}

// The server's peak resident memory so far, in MB.
double peakMemoryMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

void report(const char* label, const Results& results, double seconds) {
    std::printf("%-28s %6zu requests in %5.1f s, p50 %7.1f ms, p99 %7.1f ms, errors %d\n", label,
                results.latencies.size(), seconds, percentile(results, 0.50),
                percentile(results, 0.99), results.errors);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Declared first and so destroyed last; on the early returns below its destructor stops the
    // server.
    BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(backend.error()));
        return 1;
    }
    std::vector<Account> members;
    Account slowUser;
    QString familyId;
    QString slowFamilyId;
    QStringList recipeIds;
    try {
        if (!seed(backend, members, slowUser, familyId, slowFamilyId, recipeIds)) {
            std::fprintf(stderr, "seeding failed\n");
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seeding failed: %s\n", error.what());
        return 1;
    }

    std::vector<std::unique_ptr<MixClient>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(
            std::make_unique<MixClient>(backend, members[size_t(i)], familyId, recipeIds, i + 1));
    runMix(clients, 5); // connections open, caches warm

    QElapsedTimer wall;
    wall.start();
    const Results alone = runMix(clients, requestsPerClient);
    const double aloneSeconds = wall.nsecsElapsed() / 1e9;
    // Read before the slow clients exist. The kernel's mark never falls, so the later reading is
    // at least as high and the difference is what the second run added.
    const double peakAlone = peakMemoryMb(backend.pid());

    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < slowConnections; ++i)
        slow.push_back(std::make_unique<SlowClient>(QUrl(backend.url())));
    SlowFilterClient filter(backend, slowUser, slowFamilyId);
    // Two seconds of running event loop let the slow connections and filters get going before the
    // measurement; a plain sleep would leave their sockets idle.
    QEventLoop settle;
    QTimer::singleShot(2000, &settle, &QEventLoop::quit);
    settle.exec();
    wall.restart();
    const Results beside = runMix(clients, requestsPerClient);
    const double besideSeconds = wall.nsecsElapsed() / 1e9;
    filter.stop();
    const double peak = peakMemoryMb(backend.pid());

    std::printf("%d clients x %d requests of the mix (list 40%%, recipe 25%%, save 20%%, "
                "tick 15%%)\n",
                clientCount, requestsPerClient);
    report("alone", alone, aloneSeconds);
    report("beside the bad clients", beside, besideSeconds);
    std::printf("slow filters answered meanwhile: %d (each held until its statement timeout)\n",
                filter.answered());
    // The lower bound of 0.001 ms avoids a division by zero if the first run has no latencies.
    const double ratio = percentile(beside, 0.99) / std::max(0.001, percentile(alone, 0.99));
    std::printf("ratio p99 beside bad clients / alone: %.2f (target at most 3.00)\n", ratio);
    std::printf("server peak memory: %.0f MB after the first run, %.0f MB at the end\n", peakAlone,
                peak);
    // Closes the slow and the mix connections before the server is told to stop.
    slow.clear();
    clients.clear();
    backend.stop();
    // Only failed requests in the two measured runs decide the exit code; a ratio above the target
    // is printed but does not fail the bench.
    return alone.errors == 0 && beside.errors == 0 ? 0 : 1;
}

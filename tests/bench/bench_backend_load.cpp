// Many clients at once against a running zestrel-backend: 50 clients, each sending 200 mixed
// requests one after the other (the app's list, single read, insert, update and embed read),
// all on loopback. Prints throughput, latency percentiles and the number of errors.
// Arguments are ignored (scripts/bench passes Google Benchmark flags to every bench).

#include "backend_process.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <random>
#include <vector>

using namespace zestrel::testing;

namespace {

constexpr int clientCount = 50;
constexpr int requestsPerClient = 200;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

struct Account {
    QByteArray token;
    QString userId;
};

class LoadClient : public QObject {
public:
    LoadClient(const BackendProcess& backend, Account account, QString familyId,
               QStringList recipeIds, int seed, std::vector<qint64>& latencies, int& errors,
               int& running)
        : backend_(backend)
        , account_(std::move(account))
        , familyId_(std::move(familyId))
        , recipeIds_(std::move(recipeIds))
        , random_(seed)
        , latencies_(latencies)
        , errors_(errors)
        , running_(running) {}

    void start() { next(); }

private:
    void next() {
        if (sent_ == requestsPerClient) {
            if (--running_ == 0)
                QCoreApplication::quit();
            return;
        }
        ++sent_;
        const int pick = int(random_() % 100);
        const QString rest = backend_.url() + QStringLiteral("/rest/v1");
        QNetworkRequest request;
        request.setRawHeader("apikey", backend_.anonKey());
        request.setRawHeader("Authorization", "Bearer " + account_.token);
        request.setRawHeader("Content-Type", "application/json");
        QByteArray method = "GET";
        QByteArray body;
        const QString recipe = recipeIds_[int(random_() % recipeIds_.size())];
        if (pick < 50) {
            request.setUrl(QUrl(rest + QStringLiteral("/recipes?select=*&family_id=eq.") +
                                familyId_ + QStringLiteral("&order=created_at.desc.nullslast")));
        } else if (pick < 70) {
            request.setUrl(QUrl(rest + QStringLiteral("/recipes?select=*&id=eq.") + recipe));
            request.setRawHeader("Accept", "application/vnd.pgrst.object+json");
        } else if (pick < 85 || itemIds_.isEmpty()) {
            method = "POST";
            request.setUrl(QUrl(rest + QStringLiteral("/shopping_list_items?select=id")));
            request.setRawHeader("Prefer", "return=representation");
            body = compact({{"family_id", familyId_},
                            {"text", QStringLiteral("Milch %1").arg(sent_)},
                            {"amount", "1 l"},
                            {"created_by", account_.userId}});
        } else if (pick < 95) {
            method = "PATCH";
            request.setUrl(QUrl(rest + QStringLiteral("/shopping_list_items?id=eq.") +
                                itemIds_[int(random_() % itemIds_.size())]));
            body = compact({{"is_checked", bool(random_() % 2)}});
        } else {
            request.setUrl(QUrl(rest +
                                QStringLiteral("/family_members?select=user_id,role,joined_at,"
                                               "profiles(display_name)&family_id=eq.") +
                                familyId_ + QStringLiteral("&order=joined_at.desc.nullslast")));
        }
        clock_.start();
        QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply, method] {
            latencies_.push_back(clock_.nsecsElapsed());
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray answer = reply->readAll();
            if (status < 200 || status >= 300) {
                ++errors_;
                if (errors_ <= 3)
                    std::fprintf(stderr, "error %d: %s\n", status, answer.left(200).constData());
            } else if (method == "POST") {
                const auto rows = QJsonDocument::fromJson(answer).array();
                if (!rows.isEmpty())
                    itemIds_ << rows.first()[QStringLiteral("id")].toString();
            }
            reply->deleteLater();
            next();
        });
    }

    const BackendProcess& backend_;
    Account account_;
    QString familyId_;
    QStringList recipeIds_;
    QStringList itemIds_;
    std::mt19937 random_;
    std::vector<qint64>& latencies_;
    int& errors_;
    int& running_;
    int sent_ = 0;
    QNetworkAccessManager manager_;
    QElapsedTimer clock_;
};

Account signUp(const BackendProcess& backend, int n) {
    const auto result = httpRequest(
        "POST", backend.url() + QStringLiteral("/auth/v1/signup"),
        {{"apikey", backend.anonKey()}, {"Content-Type", "application/json"}},
        compact({{"email", QStringLiteral("last%1@example.org").arg(n)},
                 {"password", "geheim123"},
                 {"data", QJsonObject{{"display_name", QStringLiteral("Person %1").arg(n)}}}}));
    const auto json = result.json();
    return {json["access_token"].toString().toUtf8(), json["user"]["id"].toString()};
}

HttpResult restCall(const BackendProcess& backend, const Account& account, const QByteArray& method,
                    const QString& path, const QByteArray& body,
                    QList<QPair<QByteArray, QByteArray>> extra = {}) {
    QList<QPair<QByteArray, QByteArray>> headers{{"apikey", backend.anonKey()},
                                                 {"Authorization", "Bearer " + account.token},
                                                 {"Content-Type", "application/json"}};
    headers.append(extra);
    return httpRequest(method, backend.url() + QStringLiteral("/rest/v1") + path, headers, body);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(backend.error()));
        return 1;
    }
    std::vector<Account> accounts;
    for (int i = 0; i < clientCount; ++i)
        accounts.push_back(signUp(backend, i));
    const auto family = restCall(backend, accounts[0], "POST", QStringLiteral("/rpc/create_family"),
                                 compact({{"family_name", "Lasttest"}}));
    const QString familyId = QString::fromUtf8(family.body).remove(u'"');
    const auto code =
        restCall(backend, accounts[0], "GET",
                 QStringLiteral("/families?select=invite_code&id=eq.") + familyId, {});
    const QString inviteCode =
        code.json().array().first()[QStringLiteral("invite_code")].toString();
    for (int i = 1; i < clientCount; ++i)
        restCall(backend, accounts[i], "POST", QStringLiteral("/rpc/join_family_by_code"),
                 compact({{"code", inviteCode}}));
    QJsonArray recipes;
    for (int i = 0; i < 100; ++i)
        recipes.append(QJsonObject{
            {"family_id", familyId},
            {"title", QStringLiteral("Rezept %1").arg(i)},
            {"ingredients", QJsonArray{QJsonObject{{"name", "Mehl"}, {"amount", "200 g"}},
                                       QJsonObject{{"name", "Milch"}, {"amount", "0,5 l"}}}},
            {"steps", QJsonArray{"Rühren", "Backen"}},
            {"categories", QJsonArray{"Dessert"}},
            {"servings", 4},
            {"created_by", accounts[0].userId}});
    const auto inserted =
        restCall(backend, accounts[0], "POST", QStringLiteral("/recipes?select=id"),
                 QJsonDocument(recipes).toJson(QJsonDocument::Compact),
                 {{"Prefer", "return=representation"}});
    QStringList recipeIds;
    for (const auto& row : inserted.json().array())
        recipeIds << row[QStringLiteral("id")].toString();
    if (recipeIds.size() != 100) {
        std::fprintf(stderr, "seeding failed: %s\n", inserted.body.left(300).constData());
        return 1;
    }

    std::vector<qint64> latencies;
    latencies.reserve(clientCount * requestsPerClient);
    int errors = 0;
    int running = clientCount;
    std::vector<std::unique_ptr<LoadClient>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(std::make_unique<LoadClient>(backend, accounts[i], familyId, recipeIds,
                                                       i + 1, latencies, errors, running));
    QElapsedTimer wall;
    wall.start();
    for (auto& client : clients)
        client->start();
    app.exec();
    const double seconds = wall.nsecsElapsed() / 1e9;

    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))] / 1e6;
    };
    std::printf("clients %d x requests %d: %zu requests in %.2f s\n", clientCount,
                requestsPerClient, latencies.size(), seconds);
    std::printf("throughput %.0f requests/s, latency p50 %.1f ms, p99 %.1f ms, errors %d\n",
                latencies.size() / seconds, percentile(0.50), percentile(0.99), errors);
    clients.clear();
    backend.stop();
    return errors == 0 ? 0 : 1;
}

/*
 * Stands in for the network in tests: a queue of prepared answers that is worked off one per
 * request. A test fills it with reply(), replyRaw() and failNetwork(), which can be chained, or
 * pushes an Answer itself to set a delay or another error. The code under test then calls send(),
 * and the test looks at `requests` with header() and hasHeader().
 */
#pragma once

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <QCoroTimer>
#include <QList>
#include <stdexcept>
#include <string>
#include <supabase/http_client.h>

// JSON values compare by their text: QCOMPARE's overloads do not get along with json's
// implicit conversions.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QByteArray::fromStdString(nlohmann::ordered_json(actual).dump()),                     \
             QByteArray::fromStdString(nlohmann::ordered_json(expected).dump()))

namespace zestrel::supabase::testing {

// Answers requests from a script, in order, and keeps what was sent.
class ScriptedHttpClient : public HttpClient {
public:
    // The delay passes before the outcome is decided, so failures can be late too. If both error
    // texts are set, networkError wins.
    struct Answer {
        int status = 200;
        QByteArray body;
        HeaderList headers;
        std::string networkError; // throw NetworkError instead of answering
        std::string otherError;   // throw std::runtime_error (a checking client refusing)
        std::chrono::milliseconds delay{0};
    };

    QList<HttpRequest> requests;
    std::deque<Answer> script;

    ScriptedHttpClient& reply(int status, const nlohmann::ordered_json& body,
                              HeaderList headers = {{"content-type", "application/json"}}) {
        return replyRaw(status, QByteArray::fromStdString(body.dump()), std::move(headers));
    }
    ScriptedHttpClient& replyRaw(int status, QByteArray body, HeaderList headers = {}) {
        Answer answer;
        answer.status = status;
        answer.body = std::move(body);
        answer.headers = std::move(headers);
        script.push_back(answer);
        return *this;
    }
    ScriptedHttpClient& failNetwork(std::string message = "Connection refused") {
        Answer answer;
        answer.networkError = std::move(message);
        script.push_back(answer);
        return *this;
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Recorded before anything can throw, so failed and unscripted requests are counted as
        // well.
        requests.append(request);
        if (script.empty())
            throw NetworkError("unscripted request: " + request.url.toString().toStdString());
        // Taken off the queue before the delay; a second request sent meanwhile gets the next
        // answer and not this one again.
        Answer answer = script.front();
        script.pop_front();
        if (answer.delay.count() > 0)
            co_await QCoro::sleepFor(answer.delay);
        if (!answer.networkError.empty())
            throw NetworkError(answer.networkError);
        if (!answer.otherError.empty())
            throw std::runtime_error(answer.otherError);
        HttpResponse response;
        response.status = answer.status;
        response.headers = answer.headers;
        response.body = answer.body;
        response.request = std::move(request);
        co_return response;
    }
};

// Gives the first match, ignoring case. A missing header and an empty one both come back empty;
// hasHeader() tells them apart.
inline QByteArray header(const HttpRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

inline bool hasHeader(const HttpRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace zestrel::supabase::testing

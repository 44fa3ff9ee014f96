#pragma once

#include "supabase/http_client.h"
#include "supabase/network_http_client.h"

#include <memory>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace zestrel::testing {

// Every request the backend client sends, in order, and how many have been answered.
struct RequestLog {
    QList<supabase::HttpRequest> requests;
    int answered = 0;

    qsizetype count(const QString& pathPart) const {
        qsizetype n = 0;
        for (const auto& request : requests)
            if (request.url.path().contains(pathPart))
                ++n;
        return n;
    }
    void clear() {
        requests.clear();
        answered = 0;
    }
};

// Passes requests on and writes them into a log first.
class CountingHttpClient final : public supabase::HttpClient {
public:
    CountingHttpClient(std::unique_ptr<supabase::HttpClient> inner, std::shared_ptr<RequestLog> log)
        : inner_(std::move(inner))
        , log_(std::move(log)) {}

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const auto log = log_;
        log->requests << request;
        auto sending = inner_->send(std::move(request));
        supabase::HttpResponse response = co_await std::move(sending);
        ++log->answered;
        co_return response;
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<supabase::HttpClient> inner_;
    std::shared_ptr<RequestLog> log_;
};

// The network client with a log in between.
inline std::unique_ptr<supabase::HttpClient> loggedNetwork(std::shared_ptr<RequestLog> log) {
    return std::make_unique<CountingHttpClient>(std::make_unique<supabase::NetworkHttpClient>(),
                                                std::move(log));
}

} // namespace zestrel::testing

#pragma once

#include "await_task.h"
#include "backend_process.h"
#include "core/auth_diagnostic_http_client.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"

#include <memory>
#include <QCoroTask>
#include <QList>
#include <QUuid>

namespace zestrel::testing {

// Every request the backend client sends, in order.
struct RequestLog {
    QList<supabase::HttpRequest> requests;

    qsizetype count(const QString& pathPart) const {
        qsizetype n = 0;
        for (const auto& request : requests)
            if (request.url.path().contains(pathPart))
                ++n;
        return n;
    }
};

// Passes requests on and writes them into a log first.
class CountingHttpClient final : public supabase::HttpClient {
public:
    CountingHttpClient(std::unique_ptr<supabase::HttpClient> inner, std::shared_ptr<RequestLog> log)
        : inner_(std::move(inner))
        , log_(std::move(log)) {}

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        log_->requests << request;
        co_return co_await inner_->send(std::move(request));
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<supabase::HttpClient> inner_;
    std::shared_ptr<RequestLog> log_;
};

// The network client wrapped the way the application wraps it, with a log in between.
inline std::unique_ptr<supabase::HttpClient> loggedNetwork(std::shared_ptr<RequestLog> log) {
    return std::make_unique<CountingHttpClient>(std::make_unique<supabase::NetworkHttpClient>(),
                                                std::move(log));
}

// A backend client of its own, for a second person in a test.
inline std::unique_ptr<supabase::SupabaseClient> standaloneClient(const BackendProcess& backend,
                                                                  std::shared_ptr<RequestLog> log) {
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(loggedNetwork(std::move(log)));
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    auto client =
        std::make_unique<supabase::SupabaseClient>(QUrl(backend.url()), backend.anonKey(), options);
    awaitTask(client->initialize());
    return client;
}

inline QString uniqueEmail(const QString& name) {
    return name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
           QStringLiteral("@example.org");
}

inline const QString testPassword = QStringLiteral("geheim123");

} // namespace zestrel::testing

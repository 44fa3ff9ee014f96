#pragma once

#include "http_client.h"

#include <chrono>
#include <memory>
#include <QNetworkAccessManager>

namespace zestrel::supabase {

// HttpClient over QNetworkAccessManager. Redirects are followed within the same origin only
// (the default of QNetworkRequest). A request without an answer within `timeout` fails with
// NetworkError, like a refused connection.
class NetworkHttpClient : public HttpClient {
public:
    explicit NetworkHttpClient(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~NetworkHttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    // Aborts requests in flight; later requests fail with NetworkError.
    void close() override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::chrono::milliseconds timeout_;
    bool closed_ = false;
};

} // namespace zestrel::supabase

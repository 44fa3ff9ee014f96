#pragma once

#include "http_client.h"

#include <chrono>
#include <memory>
#include <QNetworkAccessManager>

namespace zestrel::supabase {

// HttpClient over QNetworkAccessManager. Redirects are followed within the same origin only
// (the default of QNetworkRequest). A transfer that stalls, no byte going out or coming in for
// `stallTimeout`, fails with NetworkError, like a refused connection; one that keeps moving may
// take as long as it needs (a large photo on a slow link).
class NetworkHttpClient : public HttpClient {
public:
    explicit NetworkHttpClient(std::chrono::milliseconds stallTimeout = std::chrono::seconds(30));
    ~NetworkHttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    // Aborts requests in flight; later requests fail with NetworkError.
    void close() override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::chrono::milliseconds timeout_;
    // Shared with the requests in flight, which may end after the client.
    std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

} // namespace zestrel::supabase

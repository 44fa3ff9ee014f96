#pragma once

#include "web/web_client.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace zestrel::web {

// WebClient over QNetworkAccessManager. Speaks http and https only and never follows a redirect
// itself. A transfer that receives nothing for `stallTimeout` is aborted with RequestFailed;
// a body over the request's limit is aborted as soon as it is announced or exceeded.
class NetworkWebClient : public WebClient {
public:
    explicit NetworkWebClient(std::chrono::milliseconds stallTimeout = std::chrono::seconds(20));
    ~NetworkWebClient() override;

    QCoro::Task<WebResponse> get(WebRequest request) override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::chrono::milliseconds stallTimeout_;
};

} // namespace zestrel::web

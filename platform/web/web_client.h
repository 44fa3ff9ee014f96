#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <stdexcept>

namespace zestrel::web {

// One GET to an address outside the backend (a recipe page, its photo). A single exchange:
// redirects come back as answers, so the caller decides which targets it follows.
struct WebRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The body may be no larger; a bigger one fails with BodyTooLarge.
    qint64 maxBodyBytes = 0;
};

struct WebResponse {
    int status = 0;
    QByteArray contentType;
    // The "Location" header as sent, empty when missing.
    QByteArray location;
    QByteArray body;
};

// No answer: refused or reset connection, unknown host, an address that is not http or https,
// or a transfer that stalled.
class RequestFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer announced or delivered more than WebRequest::maxBodyBytes.
class BodyTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The seam through which the recipe import reaches the web, so tests can point it at a loopback
// server and the app can choose the transport.
class WebClient {
public:
    virtual ~WebClient() = default;
    // Any status is an answer; only a missing one throws (RequestFailed, BodyTooLarge).
    virtual QCoro::Task<WebResponse> get(WebRequest request) = 0;
};

} // namespace zestrel::web

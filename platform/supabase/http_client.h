#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <stdexcept>

namespace zestrel::supabase {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
};

struct HttpResponse {
    int status = 0;
    QByteArray reasonPhrase;
    HeaderList headers; // names in lower case
    QByteArray body;
    HttpRequest request;

    // First value of a header (name in lower case), empty when missing.
    QByteArray header(const QByteArray& lowerName) const {
        for (const auto& [name, value] : headers)
            if (name == lowerName)
                return value;
        return {};
    }
};

// The request never got an answer: no network, refused connection, timeout.
class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends HTTP requests; the one seam through which the backend client reaches the network,
// so a checking client can sit in between and tests can answer from a script.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Any status is an answer; only a missing answer throws NetworkError.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    virtual void close() {}
};

} // namespace zestrel::supabase

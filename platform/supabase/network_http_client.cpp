#include "network_http_client.h"

#include "wire_helpers.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace zestrel::supabase {
namespace {

// Query and user info are left out, so filter values do not end up in error texts.
QString describe(const HttpRequest& request) {
    return QString::fromLatin1(request.method) + QLatin1Char(' ') +
           request.url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

} // namespace

NetworkHttpClient::NetworkHttpClient(std::chrono::milliseconds timeout)
    : manager_(std::make_unique<QNetworkAccessManager>())
    , timeout_(timeout) {}

// Requests still waiting get their NetworkError now instead of never hearing back.
NetworkHttpClient::~NetworkHttpClient() {
    close();
}

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request) {
    if (*closed_)
        throw NetworkError(QStringLiteral("Netzwerkfehler (%1): HTTP-Client geschlossen")
                               .arg(describe(request))
                               .toStdString());

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setTransferTimeout(int(timeout_.count()));
    // Copied before the wait, because after it `this` may be destroyed and no member may be read.
    const auto closed = closed_;
    const auto timeout = timeout_;

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        manager_->sendCustomRequest(networkRequest, request.method, request.body));
    co_await qCoro(reply.get()).waitForFinished();
    // Qt also reports an error for statuses such as 404, so this value alone does not mean that no
    // answer came.
    const QNetworkReply::NetworkError failure = reply->error();
    // Qt ends a stalled transfer as cancelled; close() cancels too, but says so itself.
    if (!*closed && (failure == QNetworkReply::OperationCanceledError ||
                     failure == QNetworkReply::TimeoutError))
        throw NetworkError(QStringLiteral("Zeitüberschreitung: %1 s ohne Daten (%2)")
                               .arg(timeout.count() / 1000.0)
                               .arg(describe(request))
                               .toStdString());

    // A status means the server answered, whatever its number; without one the request failed on
    // the way or was aborted by close().
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(QStringLiteral("Netzwerkfehler (%1): %2")
                               .arg(describe(request), reply->errorString())
                               .toStdString());

    HttpResponse response;
    response.status = status.toInt();
    response.reasonPhrase =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // HttpResponse::header() compares names exactly and expects them in lower case.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.append({name.toLower(), value});
    response.body = reply->readAll();
    response.request = std::move(request);
    co_return response;
}

// The flag goes up before the first abort, so that send() does not take the cancellation for a
// timeout. A second call, as from the destructor, finds no replies left, since they were
// unparented.
void NetworkHttpClient::close() {
    *closed_ = true;
    for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
        // The waiting coroutine owns the reply and hears of the abort only through the event
        // loop, so the reply must outlive the manager.
        reply->setParent(nullptr);
        reply->abort();
    }
}

} // namespace zestrel::supabase

#include "web/network_web_client.h"

#include "web/redirects.h"

#include <optional>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zestrel::web {
namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

QString tooLargeText(qint64 limit) {
    return QStringLiteral("Antwort größer als %1 MB")
        .arg(QString::number(double(limit) / (1024 * 1024), 'g', 3));
}

// Errors of the connection or the protocol: the body, if any, is incomplete. Content and server
// errors (404, 500) are answers like any other.
bool cutShort(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           (error >= QNetworkReply::ProtocolUnknownError &&
            error < QNetworkReply::InternalServerError);
}

} // namespace

NetworkWebClient::NetworkWebClient(std::chrono::milliseconds stallTimeout)
    : manager_(std::make_unique<QNetworkAccessManager>())
    , stallTimeout_(stallTimeout) {}

// Transfers still running end now with an error instead of never resuming their caller.
NetworkWebClient::~NetworkWebClient() {
    for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
        reply->setParent(nullptr);
        reply->abort();
    }
}

QCoro::Task<WebResponse> NetworkWebClient::get(WebRequest request) {
    // The network layer would also open file:, data: and qrc: addresses.
    if (!isWebAddress(request.url))
        throw RequestFailed(unsupportedAddressText(request.url).toStdString());

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager_->get(networkRequest));
    QNetworkReply* const transfer = reply.get();
    const qint64 limit = request.maxBodyBytes;
    QByteArray body;
    bool tooLarge = false;
    bool stalled = false;

    // Declared after what they touch: their connections end before those are gone.
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    // Aborting ends the wait below at once; from a queued call, so that no handler of this
    // transfer is still running when the waiting code goes on.
    const auto abortSoon = [transfer] { QTimer::singleShot(0, transfer, &QNetworkReply::abort); };
    QObject::connect(&stallTimer, &QTimer::timeout, transfer, [&] {
        stalled = true;
        abortSoon();
    });
    QObject guard;
    const auto abortWhenTooLarge = [&](qint64 size) {
        if (size > limit && !tooLarge) {
            tooLarge = true;
            abortSoon();
        }
    };
    QObject::connect(transfer, &QNetworkReply::metaDataChanged, &guard, [&] {
        stallTimer.start(stallTimeout_);
        const QVariant length = transfer->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            abortWhenTooLarge(length.toLongLong());
    });
    QObject::connect(transfer, &QNetworkReply::readyRead, &guard, [&] {
        if (tooLarge)
            return;
        stallTimer.start(stallTimeout_);
        body += transfer->readAll();
        abortWhenTooLarge(body.size());
    });
    // Progress of the request itself also counts as life.
    QObject::connect(transfer, &QNetworkReply::uploadProgress, &guard,
                     [&] { stallTimer.start(stallTimeout_); });
    stallTimer.start(stallTimeout_);

    if (!transfer->isFinished())
        co_await qCoro(transfer, &QNetworkReply::finished);
    stallTimer.stop();

    if (tooLarge)
        throw BodyTooLarge(tooLargeText(limit).toStdString());
    if (stalled)
        throw RequestFailed(QStringLiteral("Zeitüberschreitung: %1 s lang keine Daten empfangen")
                                .arg(double(stallTimeout_.count()) / 1000.0)
                                .toStdString());
    const QVariant status = transfer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || cutShort(transfer->error()))
        throw RequestFailed(transfer->errorString().toStdString());

    body += transfer->readAll();
    if (body.size() > limit)
        throw BodyTooLarge(tooLargeText(limit).toStdString());

    WebResponse response;
    response.status = status.toInt();
    response.contentType = transfer->rawHeader("Content-Type");
    response.location = transfer->rawHeader("Location");
    response.body = std::move(body);
    co_return response;
}

} // namespace zestrel::web

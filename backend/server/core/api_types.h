#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace zestrel::backend {

// One HTTP request as a service sees it, after the service prefix was taken off.
struct ApiRequest {
    QByteArray method;                    // "GET", "POST", …
    QString path;                         // below the prefix, e.g. "/recipes", "/rpc/x"
    QList<QPair<QString, QString>> query; // decoded (%xx and "+"), in order
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString peer; // the client's address

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    QString queryValue(const QString& name) const {
        for (const auto& [key, value] : query)
            if (key == name)
                return value;
        return {};
    }
    bool hasQuery(const QString& name) const {
        for (const auto& entry : query)
            if (entry.first == name)
                return true;
        return false;
    }
};

struct ApiResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static ApiResponse json(int status, QByteArray body) {
        ApiResponse r;
        r.status = status;
        r.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        r.body = std::move(body);
        return r;
    }
    static ApiResponse json(int status, const QJsonObject& body) {
        return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // The plain error body {"message": text}.
    static ApiResponse message(int status, const QString& text) {
        return json(status, QJsonObject{{QStringLiteral("message"), text}});
    }
    static ApiResponse empty(int status) {
        ApiResponse r;
        r.status = status;
        return r;
    }
};

} // namespace zestrel::backend

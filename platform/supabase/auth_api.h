#pragma once

#include "http_client.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace zestrel::supabase {

// The auth service's wire format: builds requests with the headers it expects and turns its
// answers into JSON or into the auth error types. Holds no session; a copy is cheap.
class AuthApi {
public:
    AuthApi(QUrl authUrl, QByteArray apiKey, std::shared_ptr<HttpClient> http);

    // `bearer` empty: the API key. Answers the parsed body, null for an empty one.
    QCoro::Task<nlohmann::ordered_json>
    request(QByteArray method, QString path, QUrlQuery query = {},
            std::optional<nlohmann::ordered_json> body = std::nullopt,
            QByteArray bearer = {}) const;

    HttpRequest buildRequest(const QByteArray& method, const QString& path, const QUrlQuery& query,
                             const std::optional<nlohmann::ordered_json>& body,
                             const QByteArray& bearer) const;

    // Throws the auth error an answer stands for; returns the parsed body of a success.
    static nlohmann::ordered_json interpret(const HttpResponse& response);

private:
    QUrl authUrl_;
    QByteArray apiKey_;
    std::shared_ptr<HttpClient> http_;
};

} // namespace zestrel::supabase

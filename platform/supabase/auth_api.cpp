#include "auth_api.h"

#include "errors.h"
#include "wire_helpers.h"

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto apiVersion = "2024-01-01";

// Statuses between the two ranges, such as 505, are treated as final errors.
bool isRetryableStatus(int status) {
    return (status >= 500 && status <= 504) || (status >= 520 && status <= 530);
}

QString snippet(const QByteArray& body) {
    QString text = QString::fromUtf8(body).simplified();
    if (text.size() > 200)
        text = text.left(200) + QStringLiteral("…");
    return text;
}

// A missing key, a value of another type and a `json` that is not an object all give an empty
// string, which callers take as a cue to try the next key.
QString stringField(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

[[noreturn]] void throwAuthError(const HttpResponse& response) {
    const int status = response.status;
    const auto parsed = parseJsonBody(response.body);

    if (isRetryableStatus(status)) {
        // The body of a gateway or server failure is rarely meant for people; keep its own
        // message when it has one.
        QString message;
        if (parsed && parsed->is_object())
            for (const char* key : {"msg", "message", "error_description", "error"})
                if (message.isEmpty())
                    message = stringField(*parsed, key);
        if (message.isEmpty())
            message = response.reasonPhrase.isEmpty() ? QStringLiteral("Serverfehler")
                                                      : QString::fromUtf8(response.reasonPhrase);
        throw AuthRetryableError(message, status);
    }

    // All errors read below need an object, so an HTML page or a bare JSON value is reported by
    // its shortened text instead.
    if (!parsed || !parsed->is_object()) {
        const QString text = snippet(response.body);
        throw AuthError(text.isEmpty() ? QStringLiteral("Unerwartete Antwort ohne Inhalt") : text,
                        status);
    }
    const Json& body = *parsed;

    // The `code` field is the error code only in the versioned format; older servers put the
    // HTTP status there and the code in `error_code`.
    QString code;
    // Versions are year-month-day dates of fixed width, so comparing the bytes also compares the
    // dates.
    if (response.header("x-supabase-api-version") >= QByteArray(apiVersion))
        code = stringField(body, "code");
    // Also reached when `code` holds a number, since `stringField` returns only strings.
    if (code.isEmpty())
        code = stringField(body, "error_code");

    QString message;
    for (const char* key : {"msg", "message", "error_description", "error"})
        if (message.isEmpty())
            message = stringField(body, key);
    // With no known message key, the whole body is shown rather than an empty error.
    if (message.isEmpty())
        message = QString::fromStdString(body.dump());

    const auto weak = body.find("weak_password");
    // Either sign is enough: the error code, or a `weak_password` object with reasons from a
    // server that sends no such code. The reasons list stays empty when only the code is present.
    if (code == QLatin1String("weak_password") ||
        (weak != body.end() && weak->is_object() && weak->contains("reasons"))) {
        QStringList reasons;
        if (weak != body.end() && weak->is_object())
            if (const auto it = weak->find("reasons"); it != weak->end() && it->is_array())
                for (const auto& reason : *it)
                    if (reason.is_string())
                        reasons << QString::fromStdString(reason.get<std::string>());
        throw AuthWeakPasswordError(message, status, reasons);
    }
    throw AuthError(message, status, code);
}

} // namespace

AuthApi::AuthApi(QUrl authUrl, QByteArray apiKey, std::shared_ptr<HttpClient> http)
    : authUrl_(std::move(authUrl))
    , apiKey_(std::move(apiKey))
    , http_(std::move(http)) {}

HttpRequest AuthApi::buildRequest(const QByteArray& method, const QString& path,
                                  const QUrlQuery& query, const std::optional<Json>& body,
                                  const QByteArray& bearer) const {
    HttpRequest request;
    request.method = method;
    request.url = authUrl_;
    // The path is appended to the base URL's own: a base path of `/auth/v1` and `/token` give
    // `/auth/v1/token`.
    request.url.setPath(authUrl_.path() + path);
    if (!query.isEmpty())
        request.url.setQuery(query);
    request.headers = {
        {"apikey", apiKey_},
        {"Authorization", "Bearer " + (bearer.isEmpty() ? apiKey_ : bearer)},
        {"X-Supabase-Api-Version", apiVersion},
    };
    if (method != "GET")
        request.headers.emplaceBack("Content-Type", "application/json;charset=UTF-8");
    if (body)
        request.body = QByteArray::fromStdString(body->dump());
    return request;
}

// The parameters are taken by value because the coroutine may still need them after the caller's
// arguments are gone.
QCoro::Task<Json> AuthApi::request(QByteArray method, QString path, QUrlQuery query,
                                   std::optional<Json> body, QByteArray bearer) const {
    // Copies, so the coroutine never reaches back into an AuthApi that is gone.
    auto http = http_;
    HttpRequest request = buildRequest(method, path, query, body, bearer);
    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const std::exception& error) {
        // Whatever stood between us and the answer (no network, a checking client that
        // refused the answer) says nothing about the credentials.
        throw AuthRetryableError(QString::fromUtf8(error.what()), 0);
    }
    // Interpreting outside the try keeps a refusal by the server from being turned into a
    // retryable error with status 0.
    co_return interpret(response);
}

Json AuthApi::interpret(const HttpResponse& response) {
    if (response.status < 200 || response.status >= 300)
        throwAuthError(response);
    if (response.body.trimmed().isEmpty())
        return nullptr;
    auto parsed = parseJsonBody(response.body);
    if (!parsed)
        throw AuthError(QStringLiteral("Unerwartete Antwort: ") + snippet(response.body),
                        response.status);
    return *parsed;
}

} // namespace zestrel::supabase

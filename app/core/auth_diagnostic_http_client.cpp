#include "core/auth_diagnostic_http_client.h"

#include <QString>
#include <stdexcept>

namespace zestrel {

namespace {

// The first `limit` code points of `text`; a surrogate pair counts as one character and is
// never split, so the quote stays valid UTF-8.
QString firstCharacters(const QString& text, qsizetype limit) {
    qsizetype characters = 0;
    qsizetype i = 0;
    while (i < text.size() && characters < limit) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        ++characters;
    }
    return text.left(i);
}

std::runtime_error unexpectedAnswer(const supabase::HttpResponse& response,
                                    const QByteArray& contentType) {
    // fromUtf8 replaces malformed sequences with U+FFFD instead of failing.
    const QString body = firstCharacters(QString::fromUtf8(response.body),
                                         AuthDiagnosticHttpClient::quotedCharacters);
    const QString message =
        QStringLiteral("Unerwartete Server-Antwort (Status %1, Content-Type: %2): %3")
            .arg(response.status)
            .arg(QString::fromUtf8(contentType), body);
    return std::runtime_error(message.toStdString());
}

} // namespace

AuthDiagnosticHttpClient::AuthDiagnosticHttpClient(std::unique_ptr<supabase::HttpClient> inner)
    : inner_(std::move(inner)) {}

QCoro::Task<supabase::HttpResponse> AuthDiagnosticHttpClient::send(supabase::HttpRequest request) {
    const bool authRequest = request.url.path().contains(QLatin1String("/auth/v1/"));
    supabase::HttpResponse response = co_await inner_->send(std::move(request));
    // An empty answer (sign-out's 204) has no content to misread, whatever its headers say.
    if (!authRequest || response.body.isEmpty())
        co_return response;
    // The status plays no part: a JSON error document carries the server's own message.
    const QByteArray contentType = response.header("content-type");
    if (contentType.contains("json"))
        co_return response;
    throw unexpectedAnswer(response, contentType);
}

void AuthDiagnosticHttpClient::close() {
    inner_->close();
}

} // namespace zestrel

/*
 * Follows HTTP redirects one GET at a time over a client that hands them back as answers. Each
 * pass checks the address before sending, so the first URL and every redirect target meet the same
 * scheme test. The loop ends with the first answer that is not a redirect with a location, or with
 * an exception.
 */
#include "web/redirects.h"

namespace zestrel::web {
namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
                             scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
}

QString unsupportedAddressText(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return QStringLiteral("Adresse ohne http oder https wird nicht geladen");
    return QStringLiteral("Adressen mit „%1:“ werden nicht geladen, nur http und https")
        .arg(scheme);
}

QCoro::Task<FetchedPage> getFollowingRedirects(std::shared_ptr<WebClient> client,
                                               WebRequest request, int maxRedirects) {
    for (int hop = 0;; ++hop) {
        if (!isWebAddress(request.url))
            throw RequestFailed(unsupportedAddressText(request.url).toStdString());
        WebResponse response = co_await client->get(request);
        if (!isRedirect(response.status) || response.location.isEmpty())
            co_return FetchedPage{request.url, std::move(response)};
        // hop counts the redirects already followed: with a limit of 10 the eleventh redirect
        // answer throws, and 0 still allows the first GET.
        if (hop == maxRedirects)
            throw RequestFailed(
                QStringLiteral("mehr als %1 Weiterleitungen").arg(maxRedirects).toStdString());
        request.url = request.url.resolved(QUrl::fromEncoded(response.location.trimmed()));
    }
}

} // namespace zestrel::web

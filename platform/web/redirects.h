#pragma once

#include "web/web_client.h"

#include <memory>

namespace zestrel::web {

// Only these schemes reach the network: anything else (file, data, qrc, ftp) would let a page
// name what the app reads.
bool isWebAddress(const QUrl& url);
// "… nicht unterstützt …" for an address that is not http or https.
QString unsupportedAddressText(const QUrl& url);

struct FetchedPage {
    QUrl url; // where the answer came from, after redirects
    WebResponse response;
};

// GET that follows up to `maxRedirects` redirects (301, 302, 303, 307, 308 with a Location);
// every target must be a web address, and each hop carries the request's headers and limit.
// A redirect to another scheme or one too many fails with RequestFailed.
QCoro::Task<FetchedPage> getFollowingRedirects(std::shared_ptr<WebClient> client,
                                               WebRequest request, int maxRedirects = 10);

} // namespace zestrel::web

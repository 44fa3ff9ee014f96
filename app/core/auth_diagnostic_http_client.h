#pragma once

#include "supabase/http_client.h"

#include <memory>

namespace zestrel {

// Sits between the backend client and the network. A misconfigured address or a proxy often
// answers auth requests with an HTML page; the auth layer would only report that it could not
// parse it. This client turns such an answer into a message that quotes status, content type
// and the start of the page. Everything that is not an auth request passes untouched.
class AuthDiagnosticHttpClient final : public supabase::HttpClient {
public:
    // Longest part of an unexpected answer that is quoted, in characters (code points).
    static constexpr qsizetype quotedCharacters = 400;

    explicit AuthDiagnosticHttpClient(std::unique_ptr<supabase::HttpClient> inner);

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override;
    void close() override;

private:
    std::unique_ptr<supabase::HttpClient> inner_;
};

} // namespace zestrel

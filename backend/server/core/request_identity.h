#pragma once

#include <QByteArray>
#include <QString>

namespace zestrel::backend {

// Who a request acts for, as the row rules see it.
struct RequestIdentity {
    QByteArray role = "anon";     // anon, authenticated or service_role
    QByteArray claimsJson = "{}"; // becomes request.jwt.claims
    QString userId;               // the "sub" claim, empty for anon
    QString sessionId;            // the "session_id" claim of user tokens, else empty
    QByteArray statementTimeout;  // for the role's statements ("8s"); empty: the connection's
};

} // namespace zestrel::backend

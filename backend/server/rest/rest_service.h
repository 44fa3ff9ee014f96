#pragma once

#include "core/api_types.h"
#include "core/request_identity.h"

namespace zestrel::backend {

class PgConnection;
class SchemaCache;

// The REST interface below /rest/v1: table reads and writes and function calls, each run in
// one transaction as the caller's role with the caller's claims, so row-level security
// decides what the caller may see and change.
class RestService {
public:
    explicit RestService(const SchemaCache& schema);

    // Runs on a worker thread with that thread's own connection; never throws. The
    // connection is left outside any transaction.
    ApiResponse handle(const ApiRequest& request, const RequestIdentity& identity,
                       PgConnection& db) const;

private:
    const SchemaCache& schema_;
};

} // namespace zestrel::backend

#pragma once

#include "core/api_types.h"
#include "rest/rest_operation.h"
#include "rest/schema_cache.h"

namespace zestrel::backend {

// A call of a function of schema "public": POST with named arguments in a JSON object (or
// GET with them in the query string). The overload is chosen by the argument names.
class RpcRequest {
public:
    RpcRequest(const DbSchema& schema, const ApiRequest& request, bool singular);

    RestOperation plan(const QString& functionName) const;

private:
    const DbSchema& schema_;
    const ApiRequest& request_;
    bool singular_;
};

} // namespace zestrel::backend

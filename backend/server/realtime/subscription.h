#pragma once

#include "db/pg_connection.h"
#include "realtime/binding_request.h"
#include "realtime/captured_change.h"
#include "realtime/table_catalog.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace zestrel::backend {

// One published table a binding covers, with its filter made ready for comparing.
struct BoundTable {
    std::shared_ptr<const TableInfo> info;
    int filterColumn = -1; // -1: no filter
    Json filterValue;      // the filter value as the column's type renders it in rows
};

// A binding of a joined channel after it was checked against the published tables.
struct ActiveBinding {
    int id = 0;
    std::optional<ChangeKind> kind; // nothing: every kind
    std::vector<BoundTable> tables;

    // The covered table when `change` is one this binding asks for; null otherwise. Inserts
    // and updates are filtered on the new row; deletes on the old row's replica identity,
    // so a filter on a column outside it never matches a delete.
    const BoundTable* match(const CapturedChange& change) const;
};

// Why a channel's bindings cannot be served, worded as the system message says it.
class SubscriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks each request against the published tables and casts filter values to their
// column's type (on `db`, which needs no privileges for it). Throws SubscriptionError.
std::vector<ActiveBinding> resolveBindings(PgConnection& db,
                                           const std::vector<BindingRequest>& requests,
                                           const TableList& published);

} // namespace zestrel::backend

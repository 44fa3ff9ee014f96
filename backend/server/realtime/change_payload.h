#pragma once

#include "realtime/captured_change.h"
#include "realtime/table_catalog.h"

namespace zestrel::backend {

// The "data" object of a postgres_changes push for a subscriber with `access`: the columns it
// may read, the new row (inserts, updates) and the old row (updates, deletes) cut to those
// columns. Old rows hold the replica identity; deletes from tables with row security hold
// only the primary key, since no policy could be checked for the rest, and so do updates whose
// earlier row the subscriber could not read (`oldRowVisible` false).
Json changeData(const CapturedChange& change, const TableInfo& table, const RoleAccess& access,
                bool oldRowVisible = true);

} // namespace zestrel::backend

#pragma once

#include "db/pg_connection.h"
#include "realtime/captured_change.h"
#include "realtime/table_catalog.h"

#include <string>
#include <vector>

namespace zestrel::backend {

// Someone a change might be delivered to, as the row rules see them.
struct ChangeReader {
    std::string role;
    std::string claimsJson;
};

struct ReaderVerdict {
    bool seesChange = false;
    // Updates: whether the reader could read the row as it was before (else only its key may
    // be shown to them).
    bool seesOldRow = false;
};

// Decides which readers may see a change, under each reader's role and claims. Inserts and
// updates: the row, read by primary key, must be visible; when it is not (also when it was
// changed or deleted since), the table's read policies decide over the row as captured.
// Deletes: the read policies must admit the old row, so nobody learns of rows they could
// never read. Tables without row security need only the grant. One statement on `db` (a
// connection of the authenticator role) checks all readers; a failing check means not visible.
std::vector<ReaderVerdict> readersWhoMaySee(PgConnection& db, const CapturedChange& change,
                                            const TableInfo& table,
                                            const std::vector<ChangeReader>& readers);

} // namespace zestrel::backend

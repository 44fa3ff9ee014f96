/*
 * Creates or upgrades a database inside one transaction, choosing the path by the stored user
 * version.
 */
#include "sqlite/schema.h"

#include "sqlite/connection.h"
#include "sqlite/errors.h"

namespace zestrel::sqlite {

void migrate(Connection& connection, const Schema& schema) {
    // Read once more inside the write lock: another process may have migrated meanwhile.
    connection.transaction([&](Connection& c) {
        const int stored = c.userVersion();
        if (stored > schema.version)
            throw SchemaTooNewError(stored, schema.version);
        if (stored == schema.version)
            return;
        if (stored == 0) {
            for (const std::string& statement : schema.create)
                c.execute(statement);
        } else {
            // The steps above the stored version run in list order: going from version 2 to 4 with
            // steps to 2, 3 and 4, the last two run. The value read at the start decides
            // throughout.
            for (const MigrationStep& step : schema.steps)
                if (stored < step.toVersion)
                    for (const std::string& statement : step.statements)
                        c.execute(statement);
        }
        c.setUserVersion(schema.version);
    });
}

} // namespace zestrel::sqlite

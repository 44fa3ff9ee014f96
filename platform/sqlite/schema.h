#pragma once

#include <string>
#include <vector>

namespace zestrel::sqlite {

class Connection;

// One step of the way from an older file to the current schema.
struct MigrationStep {
    // The step runs when the stored version is below this one.
    int toVersion = 0;
    std::vector<std::string> statements;
};

// What a database file must look like, kept in its user version.
struct Schema {
    // The version this build writes; a file with a higher one is refused.
    int version = 0;
    // Run for a new file (stored version 0).
    std::vector<std::string> create;
    // Run for an older file, each step whose condition holds, in order.
    std::vector<MigrationStep> steps;
};

// Brings the file to `schema.version`: the statements and the version write run in one
// transaction, so a failure (or a crash) in between leaves the file as it was. A stored version
// at or above `schema.version` is never lowered; one above it throws SchemaTooNewError before
// anything is written.
void migrate(Connection& connection, const Schema& schema);

} // namespace zestrel::sqlite

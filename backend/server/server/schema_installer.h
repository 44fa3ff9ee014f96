#pragma once

#include "db/pg_connection.h"

#include <QStringList>

namespace zestrel::backend {

// Brings a database to what the app expects: the prelude of what every Supabase project has
// (idempotent, run at every start), then each migration not applied yet, in name order, each
// in its own transaction. The SQL ships inside the program as resources.
class SchemaInstaller {
public:
    // Returns the names of the migrations applied now.
    QStringList install(PgConnection& superuser) const;
};

} // namespace zestrel::backend

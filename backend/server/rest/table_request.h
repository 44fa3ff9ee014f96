#pragma once

#include "core/api_types.h"
#include "rest/query_syntax.h"
#include "rest/read_plan.h"
#include "rest/rest_operation.h"
#include "rest/schema_cache.h"
#include "rest/sql_params.h"

namespace zestrel::backend {

// Reads and writes of one table or view: GET/HEAD select, POST insert and upsert, PATCH
// update, DELETE.
class TableRequest {
public:
    TableRequest(const DbSchema& schema, const ApiRequest& request, bool singular);

    RestOperation plan(const QString& tableName) const;

private:
    RestOperation read(const DbTable& table) const;
    RestOperation insert(const DbTable& table) const;
    RestOperation update(const DbTable& table) const;
    RestOperation remove(const DbTable& table) const;
    RestOperation filteredWrite(QByteArray write, bool filtered, const ReadNode& root,
                                ReadSqlWriter& writer, SqlParams& params,
                                const Preferences& prefs) const;

    const DbSchema& schema_;
    const ApiRequest& request_;
    bool singular_;
};

} // namespace zestrel::backend

/*
 * Resolves the changes a channel asks for into bindings that captured changes can be compared
 * with. resolveBindings pairs each request with the published tables it covers and lets the
 * database render the filter value the way the column's type prints it. ActiveBinding::match then
 * needs no database: it compares the value in a change's row with the value prepared here.
 * Requests that cannot be served end in a SubscriptionError, while a lost connection stays a
 * PgError, so the caller can tell the two apart.
 */
#include "realtime/subscription.h"

namespace zestrel::backend {

namespace {

std::string parameterList(const BindingRequest& request) {
    return "[event: " + request.event + ", schema: " + request.schema +
           ", table: " + (request.table.empty() ? std::string("*") : request.table) +
           ", filters: [" + request.filter.value_or(std::string()) + "]]";
}

[[noreturn]] void unavailable(const BindingRequest& request) {
    throw SubscriptionError("Unable to subscribe to changes with given parameters. Please check "
                            "Realtime is enabled for the given connect parameters: " +
                            parameterList(request));
}

[[noreturn]] void badFilter(const std::string& detail) {
    throw SubscriptionError("Error parsing `filter` params: " + detail);
}

bool covers(const BindingRequest& request, const TableInfo& table) {
    const bool schema = request.schema == "*" || request.schema == table.schema;
    const bool name = request.table.empty() || request.table == "*" || request.table == table.table;
    return schema && name;
}

BoundTable bindTable(PgConnection& db, const std::shared_ptr<const TableInfo>& table,
                     const std::optional<EqFilter>& filter) {
    BoundTable bound{table, -1, Json()};
    if (!filter)
        return bound;
    bound.filterColumn = table->columnIndex(filter->column);
    if (bound.filterColumn < 0)
        badFilter("column \"" + filter->column + "\" does not exist in " + table->schema + '.' +
                  table->table);
    const ColumnInfo& column = table->columns[bound.filterColumn];
    try {
        // The round trip gives the filter the same JSON form as row values: "007" on an integer
        // column comes back as the number 7 and so equals a row's 7. The value travels as a
        // parameter; only the type name is part of the SQL text.
        const PgResult rendered =
            db.exec("select pg_catalog.to_json($1::" + QByteArray::fromStdString(column.sqlType) +
                        ")::text",
                    {QByteArray::fromStdString(filter->value)});
        bound.filterValue = Json::parse(rendered.value(0, 0).toStdString());
    } catch (const PgError& error) {
        // SQLSTATE class 08 means the connection failed, which says nothing about the filter.
        // Other errors, such as "abc" for an integer column, are reported as a bad filter.
        if (error.sqlState().startsWith("08"))
            throw;
        badFilter(error.message().toStdString());
    }
    return bound;
}

} // namespace

const BoundTable* ActiveBinding::match(const CapturedChange& change) const {
    if (kind && *kind != change.kind)
        return nullptr;
    for (const BoundTable& bound : tables) {
        if (bound.info->schema != change.schema || bound.info->table != change.table)
            continue;
        if (bound.filterColumn < 0)
            return &bound;
        const ColumnInfo& column = bound.info->columns[bound.filterColumn];
        const bool deleted = change.kind == ChangeKind::Delete;
        // Outside the replica identity the old row lacks the column's value, so there is nothing
        // to compare.
        if (deleted && !column.identity)
            return nullptr;
        const Json& row = deleted ? change.oldRow : change.newRow;
        if (!row.is_object())
            return nullptr;
        const auto value = row.find(column.name);
        // As in SQL, null equals nothing, so a filtered binding skips rows whose column is null or
        // absent.
        if (value == row.end() || value->is_null())
            return nullptr;
        return *value == bound.filterValue ? &bound : nullptr;
    }
    return nullptr;
}

std::vector<ActiveBinding> resolveBindings(PgConnection& db,
                                           const std::vector<BindingRequest>& requests,
                                           const TableList& published) {
    std::vector<ActiveBinding> bindings;
    for (const BindingRequest& request : requests) {
        ActiveBinding binding;
        binding.id = request.id;
        if (request.event != "*") {
            binding.kind = changeKindFromName(request.event);
            if (!binding.kind)
                unavailable(request);
        }
        std::optional<EqFilter> filter;
        if (request.filter && !request.filter->empty()) {
            try {
                filter = parseEqFilter(*request.filter);
            } catch (const FilterError& error) {
                badFilter(error.what());
            }
        }
        // One request can cover several tables, and the filter is bound to each of them. A column
        // missing from just one covered table therefore rejects the whole call.
        for (const auto& table : published)
            if (covers(request, *table))
                binding.tables.push_back(bindTable(db, table, filter));
        if (binding.tables.empty())
            unavailable(request);
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

} // namespace zestrel::backend

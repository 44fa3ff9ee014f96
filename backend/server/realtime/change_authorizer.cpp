#include "realtime/change_authorizer.h"

#include <optional>

namespace zestrel::backend {

namespace {

// The primary key of the new row as a text[] literal; nothing when a part is missing.
std::optional<QByteArray> keyOf(const CapturedChange& change, const TableInfo& table) {
    if (table.visibleRowQuery.isEmpty() || !change.newRow.is_object())
        return std::nullopt;
    QByteArray literal = "{";
    for (int index : table.primaryKey()) {
        const auto value = change.newRow.find(table.columns[index].name);
        if (value == change.newRow.end() || value->is_null())
            return std::nullopt;
        const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
        if (literal.size() > 1)
            literal += ',';
        literal += '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    return literal + '}';
}

} // namespace

std::vector<bool> readersWhoMaySee(PgConnection& db, const CapturedChange& change,
                                   const TableInfo& table,
                                   const std::vector<ChangeReader>& readers) {
    std::vector<bool> visible(readers.size(), false);
    std::vector<size_t> toCheck;
    Json checks = Json::array();
    for (size_t i = 0; i < readers.size(); ++i) {
        const RoleAccess* access = table.access(readers[i].role);
        if (!access || access->columns.empty())
            continue;
        if (!table.rowSecurity || access->bypassesRowSecurity) {
            visible[i] = true;
            continue;
        }
        toCheck.push_back(i);
        checks.push_back(
            {{"role", readers[i].role},
             {"claims", readers[i].claimsJson},
             {"row_check",
              access->rowCheck.isEmpty() ? Json() : Json(access->rowCheck.toStdString())}});
    }
    if (toCheck.empty())
        return visible;

    const bool deleted = change.kind == ChangeKind::Delete;
    const std::optional<QByteArray> key = deleted ? std::nullopt : keyOf(change, table);
    const PgResult result =
        db.exec("select zestrel_realtime.visible_to($1::jsonb, $2, $3::text[], $4::json)",
                {QByteArray::fromStdString(checks.dump()),
                 key ? PgParam(table.visibleRowQuery) : PgParam(), key ? PgParam(*key) : PgParam(),
                 QByteArray::fromStdString((deleted ? change.oldRow : change.newRow).dump())});
    // "{t,f,…}", one per checked reader, in order.
    const QList<QByteArray> answers = result.value(0, 0).mid(1).chopped(1).split(',');
    for (size_t j = 0; j < toCheck.size() && j < size_t(answers.size()); ++j)
        visible[toCheck[j]] = answers[qsizetype(j)] == "t";
    return visible;
}

} // namespace zestrel::backend

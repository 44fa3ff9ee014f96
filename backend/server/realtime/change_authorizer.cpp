/*
 * Decides per reader whether a change and its earlier row may be seen. Readers without a usable
 * grant are refused and readers not subject to row security are admitted, both without a query;
 * the rest go to PostgreSQL together in one readers_see call. Verdicts keep the order of the
 * readers passed in, with toCheck mapping each answer pair back to its reader.
 */
#include "realtime/change_authorizer.h"

#include <optional>

namespace zestrel::backend {

namespace {

// The primary key of the new row as a text[] literal; nothing when a part is missing.
std::optional<QByteArray> keyOf(const CapturedChange& change, const TableInfo& table) {
    // Without a key the caller passes SQL nulls, and readers_see then falls back to the read
    // policies alone.
    if (table.visibleRowQuery.isEmpty() || !change.newRow.is_object())
        return std::nullopt;
    QByteArray literal = "{";
    for (int index : table.primaryKey()) {
        const auto value = change.newRow.find(table.columns[index].name);
        if (value == change.newRow.end() || value->is_null())
            return std::nullopt;
        // dump() would put JSON quotes around a string, so strings are taken raw and other values
        // in their JSON form.
        const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
        if (literal.size() > 1)
            literal += ',';
        // Quoting every element keeps commas, braces and the word NULL literal. A key of 7 and a"b
        // becomes {"7","a\"b"}.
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

std::vector<ReaderVerdict> readersWhoMaySee(PgConnection& db, const CapturedChange& change,
                                            const TableInfo& table,
                                            const std::vector<ChangeReader>& readers) {
    // Both flags start false, so a reader skipped below or left without an answer sees nothing.
    std::vector<ReaderVerdict> verdicts(readers.size());
    std::vector<size_t> toCheck;
    Json checks = Json::array();
    for (size_t i = 0; i < readers.size(); ++i) {
        const RoleAccess* access = table.access(readers[i].role);
        if (!access || access->columns.empty())
            continue;
        if (!table.rowSecurity || access->bypassesRowSecurity) {
            verdicts[i] = {true, true};
            continue;
        }
        // toCheck and checks grow together; entry j of one belongs to entry j of the other.
        toCheck.push_back(i);
        checks.push_back(
            {{"role", readers[i].role},
             {"claims", readers[i].claimsJson},
             {"row_check",
              access->rowCheck.isEmpty() ? Json() : Json(access->rowCheck.toStdString())}});
    }
    if (toCheck.empty())
        return verdicts;

    const bool deleted = change.kind == ChangeKind::Delete;
    const bool updated = change.kind == ChangeKind::Update;
    // A deleted row can no longer be read by key, so deletes rest on the policies over the old
    // row.
    const std::optional<QByteArray> key = deleted ? std::nullopt : keyOf(change, table);
    const PgResult result = db.exec(
        "select zestrel_realtime.readers_see($1::jsonb, $2, $3::text[], $4::json, $5::json)",
        {QByteArray::fromStdString(checks.dump()), key ? PgParam(table.visibleRowQuery) : PgParam(),
         key ? PgParam(*key) : PgParam(),
         QByteArray::fromStdString((deleted ? change.oldRow : change.newRow).dump()),
         updated ? PgParam(QByteArray::fromStdString(change.oldRow.dump())) : PgParam()});
    // "{t,f,…}", two per checked reader, in order.
    const QList<QByteArray> answers = result.value(0, 0).mid(1).chopped(1).split(',');
    // With readers 0 and 2 checked and answers t,f,f,f, verdicts[0] becomes {true, false} and
    // verdicts[2] {false, false}. The size test stops at a missing pair.
    for (size_t j = 0; j < toCheck.size() && 2 * j + 1 < size_t(answers.size()); ++j)
        verdicts[toCheck[j]] = {answers[qsizetype(2 * j)] == "t",
                                answers[qsizetype(2 * j + 1)] == "t"};
    return verdicts;
}

} // namespace zestrel::backend

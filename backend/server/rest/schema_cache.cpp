/*
 * Reads the tables, foreign keys and functions of schema public from the PostgreSQL catalog and
 * keeps them in memory for the request planners. Three queries each return one JSON array, which
 * load() turns into a DbSchema; reload() then publishes that as an immutable snapshot, and
 * current() hands it out. The lookups on DbSchema answer from the snapshot alone, and the pointers
 * they return stay valid as long as the caller holds it.
 */
#include "rest/schema_cache.h"

#include "db/pg_connection.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zestrel::backend {

namespace {

// Anything but a plain or partitioned table counts as a view here, including materialized views
// and foreign tables. An identity column has no stored default, so its nextval() call is spelled
// out; for a generated column the stored expression is not a default and is dropped. Partial and
// expression indexes are left out of uniqueKeys because they do not make the columns unique across
// the whole table.
const QByteArray tablesSql = R"SQL(
select coalesce(json_agg(json_build_object(
  'name', c.relname,
  'isView', c.relkind not in ('r', 'p'),
  'columns', (
    select coalesce(json_agg(json_build_object(
      'name', a.attname,
      'type', format_type(a.atttypid, a.atttypmod),
      'notNull', a.attnotnull,
      'generated', a.attgenerated <> '',
      'default', case
        when a.attidentity <> '' then format('nextval(%L::regclass)',
          pg_get_serial_sequence(format('%I.%I', 'public', c.relname), a.attname))
        when a.attgenerated <> '' then null
        else pg_get_expr(d.adbin, d.adrelid) end
    ) order by a.attnum), '[]')
    from pg_attribute a
    left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
    where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
  'primaryKey', (
    select coalesce(json_agg(a.attname order by k.ord), '[]')
    from pg_constraint pk
    cross join unnest(pk.conkey) with ordinality k(attnum, ord)
    join pg_attribute a on a.attrelid = pk.conrelid and a.attnum = k.attnum
    where pk.conrelid = c.oid and pk.contype = 'p'),
  'uniqueKeys', (
    select coalesce(json_agg((
      select json_agg(a.attname order by k.ord)
      from unnest(i.indkey::int2[]) with ordinality k(attnum, ord)
      join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum)), '[]')
    from pg_index i
    where i.indrelid = c.oid and i.indisunique and i.indpred is null and i.indexprs is null)
)), '[]')
from pg_class c
where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p', 'v', 'm', 'f')
)SQL";

// Both column lists are ordered by position in the key, so columns[i] refers to refColumns[i]. A
// key that leaves or enters schema public is skipped.
const QByteArray foreignKeysSql = R"SQL(
select coalesce(json_agg(json_build_object(
  'name', f.conname,
  'table', c.relname,
  'refTable', rc.relname,
  'columns', (select json_agg(a.attname order by k.ord)
              from unnest(f.conkey) with ordinality k(attnum, ord)
              join pg_attribute a on a.attrelid = f.conrelid and a.attnum = k.attnum),
  'refColumns', (select json_agg(a.attname order by k.ord)
                 from unnest(f.confkey) with ordinality k(attnum, ord)
                 join pg_attribute a on a.attrelid = f.confrelid and a.attnum = k.attnum)
)), '[]')
from pg_constraint f
join pg_class c on c.oid = f.conrelid
join pg_class rc on rc.oid = f.confrelid
where f.contype = 'f' and c.relnamespace = 'public'::regnamespace
  and rc.relnamespace = 'public'::regnamespace
)SQL";

// proallargtypes is NULL when a function has only input arguments, hence the fallback to
// proargtypes; a NULL proargmodes likewise means that each one is input. WITH ORDINALITY counts
// from 1, as the name and mode arrays do. Procedures, aggregates, window functions and trigger
// functions are left out.
const QByteArray functionsSql = R"SQL(
select coalesce(json_agg(json_build_object(
  'name', p.proname,
  'returnsSet', p.proretset,
  'volatility', p.provolatile::text,
  'defaults', p.pronargdefaults,
  'returnType', format_type(p.prorettype, null),
  'returnTypeKind', t.typtype::text,
  'returnTable', rc.relname,
  'returnColumns', case when t.typtype = 'c' then (
    select json_agg(json_build_object('name', a.attname,
                                      'type', format_type(a.atttypid, a.atttypmod))
                    order by a.attnum)
    from pg_attribute a
    where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped) end,
  'args', (
    select coalesce(json_agg(json_build_object(
      'name', coalesce(p.proargnames[g.n], ''),
      'type', format_type(g.typ, null),
      'mode', coalesce(p.proargmodes[g.n]::text, 'i')) order by g.n), '[]')
    from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality g(typ, n))
)), '[]')
from pg_proc p
join pg_type t on t.oid = p.prorettype
left join pg_class rc on rc.oid = t.typrelid and rc.relnamespace = 'public'::regnamespace
where p.pronamespace = 'public'::regnamespace and p.prokind = 'f'
  and t.typname not in ('trigger', 'event_trigger')
)SQL";

QJsonArray queryJson(PgConnection& db, const QByteArray& sql) {
    const PgResult result = db.exec(sql);
    return QJsonDocument::fromJson(result.value(0, 0)).array();
}

QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const auto& item : value.toArray())
        list.append(item.toString());
    return list;
}

DbTable readTable(const QJsonObject& object) {
    DbTable table;
    table.name = object.value(u"name").toString();
    table.isView = object.value(u"isView").toBool();
    for (const auto& item : object.value(u"columns").toArray()) {
        const QJsonObject c = item.toObject();
        table.columns.append(DbColumn{c.value(u"name").toString(), c.value(u"type").toString(),
                                      c.value(u"default").toString(), c.value(u"notNull").toBool(),
                                      c.value(u"generated").toBool()});
    }
    table.primaryKey = strings(object.value(u"primaryKey"));
    for (const auto& key : object.value(u"uniqueKeys").toArray())
        table.uniqueKeys.append(strings(key));
    return table;
}

DbFunction readFunction(const QJsonObject& object) {
    DbFunction function;
    function.name = object.value(u"name").toString();
    function.returnsSet = object.value(u"returnsSet").toBool();
    const QString volatility = object.value(u"volatility").toString();
    // An unknown volatility is taken as 'v', the kind that may write, so RpcRequest will not run
    // it by GET.
    function.volatility = volatility.isEmpty() ? 'v' : volatility.at(0).toLatin1();
    function.returnType = object.value(u"returnType").toString();
    function.returnTable = object.value(u"returnTable").toString();
    const QString kind = object.value(u"returnTypeKind").toString();

    QList<DbColumn> outColumns;
    for (const auto& item : object.value(u"args").toArray()) {
        const QJsonObject arg = item.toObject();
        const QString mode = arg.value(u"mode").toString();
        const QString name = arg.value(u"name").toString();
        const QString type = arg.value(u"type").toString();
        // An INOUT argument (b) goes into both lists; VARIADIC (v) is input, and t marks a column
        // of RETURNS TABLE.
        if (mode == u"i" || mode == u"b" || mode == u"v")
            function.args.append(DbFunctionArg{name, type, false});
        if (mode == u"o" || mode == u"b" || mode == u"t")
            outColumns.append(DbColumn{name, type, {}, false, false});
    }
    // Defaults belong to the last input arguments.
    const int defaults = object.value(u"defaults").toInt();
    // With 3 input arguments and 1 default the loop starts at index 2 and marks only the last. The
    // max keeps the start from going below zero.
    for (qsizetype i = std::max<qsizetype>(0, function.args.size() - defaults);
         i < function.args.size(); ++i)
        function.args[i].hasDefault = true;

    if (kind == u"c") {
        function.result = DbFunction::Result::Composite;
        for (const auto& item : object.value(u"returnColumns").toArray()) {
            const QJsonObject c = item.toObject();
            function.resultColumns.append(DbColumn{
                c.value(u"name").toString(), c.value(u"type").toString(), {}, false, false});
        }
    } else if (function.returnType == u"void") {
        function.result = DbFunction::Result::Void;
    } else if (function.returnType == u"record" && !outColumns.isEmpty()) {
        // RETURNS TABLE (…) or several OUT parameters.
        function.result = DbFunction::Result::Composite;
        // Only two or more OUT columns make the type record. With a single one PostgreSQL reports
        // that column's own type, and the function is classed by that type instead.
        function.resultColumns = outColumns;
    } else {
        function.result = DbFunction::Result::Scalar;
    }
    return function;
}

// Levenshtein distance, keeping two rows of the table at a time: previous[j] is the cost of
// turning the first i - 1 characters of a into the first j of b. "cat" to "cart" costs 1, one
// insertion.
int editDistance(const QString& a, const QString& b) {
    QList<int> previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace

const DbColumn* DbTable::column(const QString& columnName) const {
    for (const auto& c : columns)
        if (c.name == columnName)
            return &c;
    return nullptr;
}

// Column order does not matter, but the set must match in full: with a unique key (a, b), the list
// (b, a) is accepted and (a) alone is not.
bool DbTable::isUnique(const QStringList& cols) const {
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    const QStringList wanted = sorted(cols);
    return std::any_of(uniqueKeys.begin(), uniqueKeys.end(),
                       [&](const QStringList& key) { return sorted(key) == wanted; });
}

QString DbFunction::signature() const {
    QStringList names;
    for (const auto& arg : args)
        names.append(arg.name);
    return QStringLiteral("public.%1(%2)").arg(name, names.join(QStringLiteral(", ")));
}

const DbTable* DbSchema::table(const QString& name) const {
    const auto it = tables.constFind(name);
    return it == tables.constEnd() ? nullptr : &*it;
}

QList<const DbFunction*> DbSchema::functionsNamed(const QString& name) const {
    QList<const DbFunction*> found;
    for (auto it = functions.constFind(name); it != functions.constEnd() && it.key() == name; ++it)
        found.append(&*it);
    return found;
}

// Finds the foreign keys joining two tables, in either direction. With orders.customer_id pointing
// to customers, orders reaches one customer by the name customers or customer_id, and customers
// reaches many orders, or one if customer_id is unique. The columns on the side of from come first
// in both cases. A table that refers to itself, asked for by its own name, gives two entries per
// key, one for each direction.
QList<DbRelationship> DbSchema::relationships(const QString& from, const QString& target) const {
    QList<DbRelationship> found;
    for (const auto& fk : foreignKeys) {
        const bool viaColumn = fk.table == from && fk.columns == QStringList{target};
        if (fk.table == from && (fk.refTable == target || viaColumn))
            found.append(
                DbRelationship{fk.name, fk.refTable, false, true, fk.columns, fk.refColumns});
        if (fk.refTable == from && fk.table == target) {
            const DbTable* child = table(fk.table);
            const bool oneToOne = child && child->isUnique(fk.columns);
            found.append(
                DbRelationship{fk.name, fk.table, !oneToOne, false, fk.refColumns, fk.columns});
        }
    }
    return found;
}

QString DbSchema::closest(const QString& name, const QStringList& candidates) {
    QString best;
    // Allows about one typo for every three letters but at least two: a name of 12 letters accepts
    // a distance up to 4, one of 5 letters up to 2. The extra 1 is there because the comparison
    // below is strict; on a tie the earlier candidate stays.
    int bestDistance = std::max<int>(2, int(name.size()) / 3) + 1;
    for (const auto& candidate : candidates) {
        const int distance = editDistance(name.toLower(), candidate.toLower());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// Starts with an empty schema, so current() is never null; until the first reload() no table or
// function is found.
SchemaCache::SchemaCache()
    : schema_(std::make_shared<DbSchema>()) {}

DbSchema SchemaCache::load(PgConnection& db) {
    DbSchema schema;
    for (const auto& item : queryJson(db, tablesSql)) {
        DbTable table = readTable(item.toObject());
        schema.tables.insert(table.name, std::move(table));
    }
    for (const auto& item : queryJson(db, foreignKeysSql)) {
        const QJsonObject fk = item.toObject();
        schema.foreignKeys.append(
            DbForeignKey{fk.value(u"name").toString(), fk.value(u"table").toString(),
                         strings(fk.value(u"columns")), fk.value(u"refTable").toString(),
                         strings(fk.value(u"refColumns"))});
    }
    for (const auto& item : queryJson(db, functionsSql)) {
        DbFunction function = readFunction(item.toObject());
        schema.functions.insert(function.name, std::move(function));
    }
    return schema;
}

void SchemaCache::reload(PgConnection& db) {
    // Loaded before the lock is taken, so requests do not wait for the catalog queries, and if one
    // throws the old schema stays in use.
    auto fresh = std::make_shared<const DbSchema>(load(db));
    std::lock_guard lock(mutex_);
    schema_ = std::move(fresh);
}

std::shared_ptr<const DbSchema> SchemaCache::current() const {
    std::lock_guard lock(mutex_);
    return schema_;
}

} // namespace zestrel::backend

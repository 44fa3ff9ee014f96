#pragma once

#include <memory>
#include <mutex>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel::backend {

class PgConnection;

struct DbColumn {
    QString name;
    QString type;        // as format_type() writes it; usable in SQL text
    QString defaultExpr; // SQL of the column default, empty when there is none
    bool notNull = false;
    bool generated = false;
};

struct DbTable {
    QString name;
    bool isView = false; // views, materialised views and foreign tables: no system columns
    QList<DbColumn> columns;
    QStringList primaryKey;
    QList<QStringList> uniqueKeys; // primary key and unique indexes without expressions

    const DbColumn* column(const QString& columnName) const;
    bool isUnique(const QStringList& columns) const;
};

struct DbForeignKey {
    QString name;
    QString table;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
};

// How rows of `target` hang off rows of the table they are embedded in.
struct DbRelationship {
    QString constraint;
    QString target;
    bool toMany = false;
    bool holdsKey = false;     // the embedding table holds the foreign key
    QStringList localColumns;  // columns of the embedding table
    QStringList targetColumns; // matching columns of `target`, position by position
};

struct DbFunctionArg {
    QString name; // empty for unnamed arguments
    QString type;
    bool hasDefault = false;
};

struct DbFunction {
    enum class Result { Void, Scalar, Composite };
    QString name;
    QList<DbFunctionArg> args; // input arguments only
    QString returnType;
    Result result = Result::Scalar;
    bool returnsSet = false;
    char volatility = 'v';         // 'i'mmutable, 's'table, 'v'olatile
    QString returnTable;           // row type of this public table or view, when it is one
    QList<DbColumn> resultColumns; // for composite results

    QString signature() const; // "public.name(a, b)" as errors name it
};

// What the REST service knows about schema "public". Immutable once built.
class DbSchema {
public:
    QHash<QString, DbTable> tables;
    QList<DbForeignKey> foreignKeys;
    QMultiHash<QString, DbFunction> functions;

    const DbTable* table(const QString& name) const;
    QList<const DbFunction*> functionsNamed(const QString& name) const;
    // Every relationship from `from` to `target`; `target` may also name a foreign-key column
    // of `from` (embedding through that column).
    QList<DbRelationship> relationships(const QString& from, const QString& target) const;

    // The closest of `candidates` to a misspelt name, or empty when none is close.
    static QString closest(const QString& name, const QStringList& candidates);
};

// The schema as the catalog describes it, re-read on request (server start, after
// migrations). Readers take a snapshot and keep using it while a reload swaps in a new one.
class SchemaCache {
public:
    SchemaCache();

    void reload(PgConnection& db); // throws PgError; the old snapshot stays on failure
    std::shared_ptr<const DbSchema> current() const;

    static DbSchema load(PgConnection& db);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const DbSchema> schema_;
};

} // namespace zestrel::backend

#pragma once

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel::backend {

// One entry of a `select` list: a column, `*`, or an embedded relation with its own list.
struct SelectField {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;
    QString alias;
    QString hint; // `rel!hint(…)`: a foreign-key name or column choosing among relationships
    bool inner = false;
    QList<SelectField> children;

    QString key() const { return alias.isEmpty() ? name : alias; }
};

enum class FilterOp { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Match, Imatch, Is, In, Cs, Cd, Ov };

struct Filter {
    QString column;
    FilterOp op = FilterOp::Eq;
    bool negated = false;
    QString value;      // everything after "op.", literally
    QStringList values; // the items of in.(…)
};

struct OrderTerm {
    enum class Nulls { Default, First, Last };
    QString column;
    bool descending = false;
    Nulls nulls = Nulls::Default;
};

struct Preferences {
    enum class Return { Unspecified, Minimal, Representation };
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };
    Return returning = Return::Unspecified;
    Resolution resolution = Resolution::None;
    bool missingDefault = false;
    bool singleObject = false; // params=single-object: the whole body is the one argument
    QStringList applied;       // honoured preferences, echoed in Preference-Applied
};

// Parsers for the query parameters of the REST interface. They only check syntax and throw
// RestError (400, PGRST100) with the offending text; names are checked against the schema later.
namespace query_syntax {

QList<SelectField> parseSelect(const QString& text);
Filter parseFilter(const QString& column, const QString& text);
QList<OrderTerm> parseOrder(const QString& text);
// `on_conflict`, `columns`: names separated by commas, each optionally in double quotes.
QStringList parseNameList(const QString& parameter, const QString& text);
qint64 parseNonNegative(const QString& parameter, const QString& text);
Preferences parsePreferences(const QByteArray& header);

// Request text as error messages quote it: a short prefix of anything long.
QString echoed(const QString& text);

} // namespace query_syntax

} // namespace zestrel::backend

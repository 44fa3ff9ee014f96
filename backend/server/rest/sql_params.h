#pragma once

#include "db/pg_connection.h"
#include "rest/rest_error.h"

#include <vector>

namespace zestrel::backend {

// Values of one statement. Every value from a request goes through here and reaches the
// statement as a placeholder ($1, $2…), never as SQL text.
class SqlParams {
public:
    QByteArray add(PgParam value) {
        // Text parameters end at the first NUL byte; PostgreSQL text cannot hold one anyway.
        if (value && value->contains('\0'))
            throw RestError(400, "22021",
                            QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00"));
        values_.push_back(std::move(value));
        return '$' + QByteArray::number(qsizetype(values_.size()));
    }
    QByteArray add(const QString& value) { return add(PgParam(value.toUtf8())); }
    const std::vector<PgParam>& values() const { return values_; }

private:
    std::vector<PgParam> values_;
};

// A quoted name that was checked against the schema first.
inline QByteArray sqlName(const QString& checkedName) {
    return PgConnection::quoteIdentifier(checkedName.toUtf8());
}

inline QByteArray sqlTable(const QString& checkedName) {
    return "\"public\"." + sqlName(checkedName);
}

} // namespace zestrel::backend

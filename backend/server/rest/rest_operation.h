#pragma once

#include "db/pg_connection.h"

#include <QStringList>
#include <vector>

namespace zestrel::backend {

// One statement answering a request, and how its result becomes the response. The statement
// returns one row: the JSON body as text (or NULL), the number of rows it produced and, for
// upserts with a representation, how many of them were inserted.
struct RestOperation {
    enum class Body { None, JsonText };

    QByteArray sql;
    std::vector<PgParam> params;
    bool readOnly = false;

    Body body = Body::JsonText;
    bool singular = false; // one object asked for: anything but one row is an error
    int status = 200;
    bool allUpdatedIs200 = false; // merged upsert: 200 instead of 201 when nothing was inserted
    bool contentRange = false;
    qint64 rangeStart = 0;
    bool headOnly = false;
    QStringList preferenceApplied;
};

} // namespace zestrel::backend

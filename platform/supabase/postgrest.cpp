#include "postgrest.h"

#include "errors.h"
#include "wire_helpers.h"

#include <QSet>
#include <stdexcept>

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

// application/x-www-form-urlencoded, the way URLSearchParams writes it: only alphanumerics
// and *-._ stay literal, a space becomes '+'.
QByteArray formEncode(const QString& text) {
    QByteArray out;
    for (const char c : text.toUtf8()) {
        // Bytes above 0x7F are negative where char is signed and would not give two hex digits. "a
        // b,ä" becomes "a+b%2C%C3%A4".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
            byte == '_')
            out += c;
        else if (byte == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// PostgREST reads whitespace in a column list as part of a name unless it is quoted.
QString cleanColumns(const QString& columns) {
    // `id, "my col"` becomes `id,"my col"`: the space after the comma goes, the quoted one stays.
    QString out;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        out += c;
    }
    return out;
}

// dump() would put quotes around a string, and they would become part of the filter value; other
// values keep their JSON form, such as true or 42.
QString scalarText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// A missing key and a JSON null both give an empty string.
QString fieldText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return {};
    return scalarText(*it);
}

[[noreturn]] void throwPostgrestError(const HttpResponse& response) {
    const auto parsed = parseJsonBody(response.body);
    if (parsed && parsed->is_object()) {
        const Json& body = *parsed;
        QString message = fieldText(body, "message");
        if (message.isEmpty())
            message = QString::fromUtf8(response.reasonPhrase);
        throw PostgrestError(message, fieldText(body, "code"), fieldText(body, "details"),
                             fieldText(body, "hint"), response.status);
    }
    // A gateway or proxy answered instead of the backend.
    QString message = QString::fromUtf8(response.body).simplified();
    if (message.size() > 400)
        message = message.left(400) + QStringLiteral("…");
    if (message.isEmpty())
        message = response.reasonPhrase.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                                  : QString::fromUtf8(response.reasonPhrase);
    throw PostgrestError(message, {}, {}, {}, response.status);
}

} // namespace

// The path is appended to the path of restUrl as it stands, so it must start with a slash.
PostgrestQuery::PostgrestQuery(std::shared_ptr<const RestContext> context, QString path)
    : context_(std::move(context))
    , path_(std::move(path)) {}

// For parameters that may occur once: a later value replaces the earlier one in its place. Filters
// are appended instead, so two on the same column are both sent.
void PostgrestQuery::setParam(const QString& name, const QString& value) {
    for (auto& [key, current] : query_)
        if (key == name) {
            current = value;
            return;
        }
    query_.append({name, value});
}

PostgrestQuery PostgrestQuery::select(QString columns) const {
    PostgrestQuery copy = *this;
    copy.setParam(QStringLiteral("select"), cleanColumns(columns));
    // isWrite_ is set by the write calls, so select() must follow them to add this entry. The
    // check keeps a second select() from adding it again.
    if (isWrite_ && !copy.prefer_.contains("return=representation"))
        copy.prefer_.append("return=representation");
    return copy;
}

PostgrestQuery PostgrestQuery::eq(QString column, QString value) const {
    PostgrestQuery copy = *this;
    copy.query_.append({column, QStringLiteral("eq.") + value});
    return copy;
}

// A string literal converts equally well to QString and to JSON; without this overload such a call
// would be ambiguous.
PostgrestQuery PostgrestQuery::eq(QString column, const char* value) const {
    return eq(std::move(column), QString::fromUtf8(value));
}

PostgrestQuery PostgrestQuery::eq(QString column, const Json& value) const {
    return eq(std::move(column), scalarText(value));
}

PostgrestQuery PostgrestQuery::neq(QString column, QString value) const {
    PostgrestQuery copy = *this;
    copy.query_.append({column, QStringLiteral("neq.") + value});
    return copy;
}

// Repeated calls add lower-ranking sort keys: order("role") and then order("joined_at", false,
// false) give "role.asc,joined_at.desc.nullslast".
PostgrestQuery PostgrestQuery::order(QString column, bool ascending,
                                     std::optional<bool> nullsFirst) const {
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst)
        term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    PostgrestQuery copy = *this;
    for (const auto& [key, current] : query_)
        if (key == QLatin1String("order"))
            term = current + QLatin1Char(',') + term;
    copy.setParam(QStringLiteral("order"), term);
    return copy;
}

PostgrestQuery PostgrestQuery::limit(int count) const {
    PostgrestQuery copy = *this;
    copy.setParam(QStringLiteral("limit"), QString::number(count));
    return copy;
}

// Sets the same field as maybeSingle(), so the later call wins. This mode is enforced by the
// server through the Accept header, the other one by run().
PostgrestQuery PostgrestQuery::single() const {
    PostgrestQuery copy = *this;
    copy.result_ = Result::Single;
    return copy;
}

PostgrestQuery PostgrestQuery::maybeSingle() const {
    PostgrestQuery copy = *this;
    copy.result_ = Result::MaybeSingle;
    return copy;
}

namespace {

// Bulk writes name every column that any row has, so rows without it get null.
QString columnsOf(const Json& rows) {
    QStringList columns;
    QSet<QString> seen;
    for (const auto& row : rows) {
        if (!row.is_object())
            continue;
        for (const auto& [key, value] : row.items()) {
            const QString name = QString::fromStdString(key);
            if (!seen.contains(name)) {
                seen.insert(name);
                columns << QLatin1Char('"') + name + QLatin1Char('"');
            }
        }
    }
    return columns.join(QLatin1Char(','));
}

} // namespace

PostgrestQuery PostgrestQuery::insert(Json values) const {
    PostgrestQuery copy = *this;
    copy.method_ = "POST";
    copy.isWrite_ = true;
    // Must come before the move below, which takes the rows out of values.
    if (values.is_array())
        copy.setParam(QStringLiteral("columns"), columnsOf(values));
    copy.body_ = std::move(values);
    return copy;
}

PostgrestQuery PostgrestQuery::upsert(Json values, QString onConflict,
                                      bool ignoreDuplicates) const {
    PostgrestQuery copy = *this;
    copy.method_ = "POST";
    copy.isWrite_ = true;
    // Added to the Prefer list, not set, so it is sent along with the entry a later select() adds.
    copy.prefer_.append(ignoreDuplicates ? "resolution=ignore-duplicates"
                                         : "resolution=merge-duplicates");
    if (!onConflict.isEmpty())
        copy.setParam(QStringLiteral("on_conflict"), onConflict);
    if (values.is_array())
        copy.setParam(QStringLiteral("columns"), columnsOf(values));
    copy.body_ = std::move(values);
    return copy;
}

// Filters may be chained before or after this call, since they are kept apart from method and
// body.
PostgrestQuery PostgrestQuery::update(Json values) const {
    PostgrestQuery copy = *this;
    copy.method_ = "PATCH";
    copy.isWrite_ = true;
    copy.body_ = std::move(values);
    return copy;
}

PostgrestQuery PostgrestQuery::remove() const {
    PostgrestQuery copy = *this;
    copy.method_ = "DELETE";
    copy.isWrite_ = true;
    // Drops the body that an earlier write call in the chain may have left.
    copy.body_.reset();
    return copy;
}

// isWrite_ stays false, so select() on the result picks columns without asking for written rows.
// Null params are sent as {}.
PostgrestQuery PostgrestQuery::rpc(std::shared_ptr<const RestContext> context, QString function,
                                   Json params) {
    PostgrestQuery query(std::move(context), QStringLiteral("/rpc/") + function);
    query.method_ = "POST";
    query.body_ = params.is_null() ? Json::object() : std::move(params);
    return query;
}

HttpRequest PostgrestQuery::buildRequest(const QByteArray& bearer) const {
    HttpRequest request;
    request.method = method_;
    request.url = context_->restUrl;
    request.url.setPath(context_->restUrl.path() + path_);
    // Parameters go out in the order they were added, for example select=id%2Crole&family_id=eq.7.
    if (!query_.isEmpty()) {
        QByteArray encoded;
        for (const auto& [name, value] : query_) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += formEncode(name) + '=' + formEncode(value);
        }
        // The text is already percent-encoded ASCII, so QUrl gets it as strict input and not as
        // something to repair.
        request.url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }

    // PostgREST takes the schema from a different header for reads than for other methods;
    // procedures are sent as POST and use Content-Profile.
    const bool reads = method_ == "GET" || method_ == "HEAD";
    request.headers = {
        {"apikey", context_->apiKey},
        {"Authorization", "Bearer " + (bearer.isEmpty() ? context_->apiKey : bearer)},
        {reads ? "Accept-Profile" : "Content-Profile", context_->schema.toUtf8()},
    };
    if (!reads)
        request.headers.emplaceBack("Content-Type", "application/json");
    if (!prefer_.isEmpty())
        request.headers.emplaceBack("Prefer", prefer_.join(", "));
    // maybeSingle() sends no such header, because the server would refuse an empty result as well.
    if (result_ == Result::Single)
        request.headers.emplaceBack("Accept", "application/vnd.pgrst.object+json");
    if (body_)
        request.body = QByteArray::fromStdString(body_->dump());
    return request;
}

QCoro::Task<Json> PostgrestQuery::execute() const {
    // The query is passed by value into the coroutine, so a temporary at the end of a chain may
    // die while the request is under way.
    return run(*this);
}

QCoro::Task<QByteArray> PostgrestQuery::executeText() const {
    if (result_ != Result::Rows)
        throw std::logic_error("executeText reads row lists only");
    // A named task: g++ 12 destroys the temporaries of a throwing co_await expression twice.
    QCoro::Task<Answer> fetching = fetch(*this);
    const Answer answer = co_await std::move(fetching);
    co_return answer.body;
}

QCoro::Task<PostgrestQuery::Answer> PostgrestQuery::fetch(PostgrestQuery query) {
    QByteArray bearer;
    if (query.context_->bearerToken)
        bearer = co_await query.context_->bearerToken();
    auto http = query.context_->http;
    const HttpResponse response = co_await http->send(query.buildRequest(bearer));

    int status = response.status;
    if (status == 404) {
        // PostgREST's old answers for "nothing there": an empty list, or no content.
        const auto parsed = parseJsonBody(response.body);
        if (response.body.trimmed().isEmpty())
            status = 204;
        else if (parsed && parsed->is_array())
            status = 200;
    }
    if (status < 200 || status >= 300)
        throwPostgrestError(response);
    co_return Answer{status, response.body};
}

QCoro::Task<Json> PostgrestQuery::run(PostgrestQuery query) {
    QCoro::Task<Answer> fetching = fetch(query);
    const Answer answer = co_await std::move(fetching);
    const int status = answer.status;
    const QByteArray& body = answer.body;
    if (body.trimmed().isEmpty())
        co_return Json();
    auto parsed = parseJsonBody(body);
    if (!parsed)
        throw PostgrestError(QString::fromUtf8(body).left(400), {}, {}, {}, status);
    Json data = std::move(*parsed);

    if (query.result_ == Result::MaybeSingle && data.is_array()) {
        if (data.empty())
            co_return Json();
        if (data.size() > 1)
            throw PostgrestError(
                QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                QStringLiteral("PGRST116"),
                QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json "
                               "requires 1 row")
                    .arg(data.size()),
                {}, 406);
        co_return data.at(0);
    }
    co_return data;
}

} // namespace zestrel::supabase

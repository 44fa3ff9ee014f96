#pragma once

#include "http_client.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace zestrel::supabase {

// What every REST request needs from the client: where, which key, which bearer.
struct RestContext {
    QUrl restUrl; // "<base>/rest/v1"
    QByteArray apiKey;
    std::shared_ptr<HttpClient> http;
    // The bearer for the request: the user's access token, else the API key.
    std::function<QCoro::Task<QByteArray>()> bearerToken;
    QString schema = QStringLiteral("public");
};

// One REST request, built by chaining. A value: every call returns a changed copy, so a
// half-built query can be kept and extended twice.
//
//   client.from("family_members")
//       .select("user_id, role, joined_at, profiles(display_name)")
//       .eq("family_id", familyId)
//       .order("joined_at", false, false)
//       .execute();
//
// execute() answers with the parsed body: an array for row lists, an object after single(),
// the object or null after maybeSingle(), the procedure's JSON after rpc(), and null for an
// empty body (writes without select()). Backend failures throw PostgrestError; when no answer
// arrives at all, the HTTP client's NetworkError comes through unchanged.
class PostgrestQuery {
public:
    PostgrestQuery(std::shared_ptr<const RestContext> context, QString path);

    // Column list as PostgREST reads it, embeds included ("family_id, role, families(name)");
    // whitespace outside double quotes is dropped. After insert/upsert/update/remove it asks
    // for the written rows back (Prefer: return=representation).
    [[nodiscard]] PostgrestQuery select(QString columns = QStringLiteral("*")) const;

    // column=eq.value; the value is sent verbatim. JSON scalars are written as PostgREST
    // expects them: true/false, numbers, null, strings without quotes.
    [[nodiscard]] PostgrestQuery eq(QString column, QString value) const;
    [[nodiscard]] PostgrestQuery eq(QString column, const char* value) const;
    [[nodiscard]] PostgrestQuery eq(QString column, const nlohmann::ordered_json& value) const;
    [[nodiscard]] PostgrestQuery neq(QString column, QString value) const;

    // nullsFirst unset: the database default (ascending → nulls last, descending → first).
    [[nodiscard]] PostgrestQuery order(QString column, bool ascending = true,
                                       std::optional<bool> nullsFirst = std::nullopt) const;
    [[nodiscard]] PostgrestQuery limit(int count) const;

    // Exactly one row, answered as an object; none or several → PostgrestError PGRST116.
    [[nodiscard]] PostgrestQuery single() const;
    // At most one row: the object, or null when there is none; several → PGRST116.
    [[nodiscard]] PostgrestQuery maybeSingle() const;

    // An object inserts one row; an array inserts all its objects in one statement (keys
    // missing from some object become null).
    [[nodiscard]] PostgrestQuery insert(nlohmann::ordered_json values) const;
    // Insert, merging rows that collide on the primary key or on `onConflict` (comma list);
    // with ignoreDuplicates colliding rows are left as they are.
    [[nodiscard]] PostgrestQuery upsert(nlohmann::ordered_json values, QString onConflict = {},
                                        bool ignoreDuplicates = false) const;
    [[nodiscard]] PostgrestQuery update(nlohmann::ordered_json values) const;
    // DELETE of the rows the filters select.
    [[nodiscard]] PostgrestQuery remove() const;

    QCoro::Task<nlohmann::ordered_json> execute() const;
    // The body of a row list as it came, after the same checks as execute(), for a caller
    // that reads large lists with a parser of its own (an empty body stays empty). Row lists
    // only: throws std::logic_error after single() or maybeSingle().
    QCoro::Task<QByteArray> executeText() const;

    // The request execute() would send, bearer aside (for tests and diagnostics).
    HttpRequest buildRequest(const QByteArray& bearer) const;

    // Rpc needs its own body and method.
    static PostgrestQuery rpc(std::shared_ptr<const RestContext> context, QString function,
                              nlohmann::ordered_json params);

private:
    enum class Result { Rows, Single, MaybeSingle };

    std::shared_ptr<const RestContext> context_;
    QString path_;
    QByteArray method_ = "GET";
    QList<QPair<QString, QString>> query_;
    QList<QByteArray> prefer_;
    std::optional<nlohmann::ordered_json> body_;
    bool isWrite_ = false;
    Result result_ = Result::Rows;

    void setParam(const QString& name, const QString& value);
    // A successful answer; a refused one has thrown.
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    static QCoro::Task<Answer> fetch(PostgrestQuery query);
    static QCoro::Task<nlohmann::ordered_json> run(PostgrestQuery query);
};

} // namespace zestrel::supabase

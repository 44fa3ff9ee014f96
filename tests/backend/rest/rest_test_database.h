#pragma once

#include "core/api_types.h"
#include "core/request_identity.h"
#include "db/pg_connection.h"
#include "db/postgres_cluster.h"
#include "rest/schema_cache.h"

#include <memory>
#include <QTemporaryDir>

namespace zestrel::testing {

// A throw-away PostgreSQL with a small schema of its own in "public" that has the shapes the
// app uses (uuid keys, jsonb arrays, timestamps, to-one and to-many relations, a composite key,
// row-level security on the caller's claims). The service connects like the server does: as a
// login role that switches to the caller's role per request.
class RestTestDatabase {
public:
    // Fixed rows, so expected answers can be written out in full.
    static constexpr auto ann = "11111111-1111-4111-8111-111111111111"; // owns Smiths and Empty
    static constexpr auto ben = "22222222-2222-4222-8222-222222222222"; // owns Jones
    static constexpr auto cem = "33333333-3333-4333-8333-333333333333"; // member of Smiths
    static constexpr auto smiths = "aaaaaaaa-0000-4000-8000-000000000001";
    static constexpr auto jones = "aaaaaaaa-0000-4000-8000-000000000002";
    static constexpr auto empty = "aaaaaaaa-0000-4000-8000-000000000003";
    static constexpr auto soup = "bbbbbbbb-0000-4000-8000-000000000001";
    static constexpr auto pancakes = "bbbbbbbb-0000-4000-8000-000000000002";
    static constexpr auto pie = "bbbbbbbb-0000-4000-8000-000000000003";
    static constexpr auto goulash = "bbbbbbbb-0000-4000-8000-000000000004"; // by Cem, in Jones

    enum class Who { Anon, Ann, Ben, Cem, Service };

    RestTestDatabase(); // throws std::runtime_error when the cluster does not start
    ~RestTestDatabase();

    void resetRows();
    // First value of a statement run as superuser ("" for NULL).
    QByteArray scalar(const QByteArray& sql);
    void execAsAdmin(const QByteArray& sql);
    void reloadSchema() { schema_.reload(*admin_); }
    // A digest of every row of every table, to prove a request changed nothing.
    QByteArray fingerprint();

    backend::PgConnection& serviceConnection() { return *service_; }
    backend::SchemaCache& schema() { return schema_; }
    static backend::RequestIdentity identity(Who who);

    // A request as the HTTP front hands it over: `rawQuery` is decoded like a browser form
    // ("+" is a space, then %xx).
    static backend::ApiRequest request(const QByteArray& method, const QString& path,
                                       const QByteArray& rawQuery = {},
                                       const QByteArray& body = {});

private:
    QTemporaryDir dir_;
    std::unique_ptr<backend::PostgresCluster> cluster_;
    std::unique_ptr<backend::PgConnection> admin_;
    std::unique_ptr<backend::PgConnection> service_;
    backend::SchemaCache schema_;
};

} // namespace zestrel::testing

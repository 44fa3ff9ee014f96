/*
 * Reads and writes the storage tables inside a transaction that carries the caller's identity.
 * StorageTransaction opens the transaction and switches the database role; the ObjectCatalog
 * functions then run single statements on the same connection, so the role set at that moment
 * decides which rows they see. For a write, lockForWrite() comes before write() in the same
 * transaction, because its lock ends with it.
 */
#include "storage/object_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace zestrel::backend {

namespace {

QJsonDocument parseJson(const QByteArray& text) {
    return QJsonDocument::fromJson(text);
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

StorageTransaction::StorageTransaction(PgConnection& db, const RequestIdentity& caller)
    : db_(db)
    , callerRole_(caller.role) {
    // The settings below pass true as their last argument, which makes them local to this
    // transaction: role, claims and timeout fall away at commit or rollback and do not leak into
    // the connection's next use. Without a timeout for the caller, $4 is null and coalesce keeps
    // the current one.
    db_.exec("BEGIN");
    // The request.* settings are what policies and auth.uid() read, as on a hosted project.
    // Switching the role does not load its settings, so its statement timeout is set here.
    db_.exec("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
             "set_config('request.jwt.claim.role', $1, true), "
             "set_config('request.jwt.claim.sub', $3, true), "
             "set_config('search_path', 'public, extensions', true), "
             "set_config('timezone', 'UTC', true), "
             "set_config('statement_timeout', coalesce($4, current_setting('statement_timeout')), "
             "true)",
             {caller.role, caller.claimsJson, caller.userId.toUtf8(),
              caller.statementTimeout.isEmpty() ? PgParam() : PgParam(caller.statementTimeout)});
}

// An exception leaving a destructor would end the program, so a failing rollback is swallowed.
StorageTransaction::~StorageTransaction() {
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

// Changes the role alone; the claims stay, so auth.uid() still names the caller. PostgreSQL checks
// a role switch against the session user, which is why it works while the caller's role is active.
void StorageTransaction::asServer() {
    db_.exec("SELECT set_config('role', 'service_role', true)");
}

// Needed before further statements that the caller's policies should decide. Sections do not nest:
// one call returns to the caller's role.
void StorageTransaction::asCaller() {
    db_.exec("SELECT set_config('role', $1, true)", {callerRole_});
}

void StorageTransaction::commit() {
    // Cleared before the COMMIT, because a COMMIT that PostgreSQL rejects has already ended the
    // transaction and leaves the destructor nothing to roll back.
    open_ = false;
    db_.exec("COMMIT");
}

std::optional<ObjectCatalog::Bucket> ObjectCatalog::bucket(PgConnection& db, const QString& id) {
    const PgResult result = db.exec("SELECT file_size_limit, array_to_json(allowed_mime_types) "
                                    "FROM storage.buckets WHERE id = $1",
                                    {id.toUtf8()});
    if (result.rows() == 0)
        return std::nullopt;
    Bucket bucket;
    if (!result.isNull(0, 0))
        bucket.fileSizeLimit = result.value(0, 0).toLongLong();
    // A null column leaves the list unset, while an empty array gives a list that is set but
    // empty. The query converts the array to JSON so that no PostgreSQL array syntax has to be
    // parsed here.
    if (!result.isNull(0, 1)) {
        QStringList types;
        for (const QJsonValue type : parseJson(result.value(0, 1)).array())
            types << type.toString();
        bucket.allowedMimeTypes = types;
    }
    return bucket;
}

std::optional<QString> ObjectCatalog::lockForWrite(PgConnection& db, const ObjectAddress& object) {
    // An advisory lock also works for an object that has no row yet, where a row lock would have
    // nothing to hold. Two keys with the same hash merely wait for each other. The version is read
    // in a separate statement afterwards so that, at PostgreSQL's default isolation level, it sees
    // what the previous holder committed.
    db.exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {object.key().toUtf8()});
    const PgResult result =
        db.exec("SELECT version FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                {object.bucket.toUtf8(), object.name.toUtf8()});
    if (result.rows() == 0 || result.isNull(0, 0))
        return std::nullopt;
    return QString::fromUtf8(result.value(0, 0));
}

QString ObjectCatalog::write(PgConnection& db, const ObjectAddress& object, const NewRow& row,
                             bool replace) {
    QByteArray sql = "INSERT INTO storage.objects "
                     "(bucket_id, name, owner, owner_id, metadata, user_metadata, version) "
                     "VALUES ($1, $2, $3::uuid, $4, $5::jsonb, $6::jsonb, $7)";
    if (replace)
        sql += " ON CONFLICT (bucket_id, name) DO UPDATE SET owner = excluded.owner, "
               "owner_id = excluded.owner_id, metadata = excluded.metadata, "
               "user_metadata = excluded.user_metadata, version = excluded.version, "
               "updated_at = now(), last_accessed_at = now()";
    // Serves both forms: on a conflict the existing row keeps its id, as id is not among the
    // updated columns, and that id is returned.
    sql += " RETURNING id";
    // The legacy owner column is a uuid; a subject of another shape only fills owner_id.
    const bool ownerIsUuid = !QUuid::fromString(row.ownerId).isNull();
    const PgResult result =
        db.exec(sql, {object.bucket.toUtf8(), object.name.toUtf8(),
                      ownerIsUuid ? PgParam(row.ownerId.toUtf8()) : std::nullopt,
                      row.ownerId.isEmpty() ? std::nullopt : PgParam(row.ownerId.toUtf8()),
                      compact(row.metadata),
                      row.userMetadata ? PgParam(compact(*row.userMetadata)) : std::nullopt,
                      row.version.toUtf8()});
    return QString::fromUtf8(result.value(0, 0));
}

std::optional<ObjectCatalog::StoredObject> ObjectCatalog::find(PgConnection& db,
                                                               const ObjectAddress& object) {
    const PgResult result =
        db.exec("SELECT version, coalesce(metadata, '{}'::jsonb) FROM storage.objects "
                "WHERE bucket_id = $1 AND name = $2",
                {object.bucket.toUtf8(), object.name.toUtf8()});
    if (result.rows() == 0)
        return std::nullopt;
    return StoredObject{QString::fromUtf8(result.value(0, 0)),
                        parseJson(result.value(0, 1)).object()};
}

// Deletes and reads the version in one statement, so the version belongs to the row that was
// removed. An empty result can also mean that policies hide the row from the current role.
std::optional<QString> ObjectCatalog::remove(PgConnection& db, const ObjectAddress& object) {
    const PgResult result =
        db.exec("DELETE FROM storage.objects WHERE bucket_id = $1 AND name = $2 RETURNING version",
                {object.bucket.toUtf8(), object.name.toUtf8()});
    if (result.rows() == 0)
        return std::nullopt;
    return QString::fromUtf8(result.value(0, 0));
}

QList<ObjectCatalog::Removed> ObjectCatalog::removeMany(PgConnection& db, const QString& bucket,
                                                        const QStringList& names) {
    // The names travel as one JSON parameter, so their number does not change the statement. Names
    // without a deletable row are missing from the result, a repeated name counts once, and the
    // order need not follow the input.
    const PgResult result =
        db.exec("DELETE FROM storage.objects o WHERE bucket_id = $1 "
                "AND name IN (SELECT jsonb_array_elements_text($2::jsonb)) "
                "RETURNING coalesce(version, ''), (to_jsonb(o) - 'path_tokens')::text",
                {bucket.toUtf8(),
                 QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)});
    QList<Removed> removed;
    for (int row = 0; row < result.rows(); ++row)
        removed.append({QString::fromUtf8(result.value(row, 0)), result.value(row, 1)});
    return removed;
}

} // namespace zestrel::backend

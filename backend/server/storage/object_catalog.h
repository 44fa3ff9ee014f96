#pragma once

#include "core/request_identity.h"
#include "db/pg_connection.h"
#include "storage/object_address.h"

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel::backend {

// One storage transaction on an authenticator connection. It acts as the caller (so the
// storage policies decide) except inside `asServer()` sections, which see every row the way
// the storage server itself does. Rolls back unless committed.
class StorageTransaction {
public:
    StorageTransaction(PgConnection& db, const RequestIdentity& caller);
    ~StorageTransaction();
    StorageTransaction(const StorageTransaction&) = delete;
    StorageTransaction& operator=(const StorageTransaction&) = delete;

    void asServer();
    void asCaller();
    void commit();
    PgConnection& db() { return db_; }

private:
    PgConnection& db_;
    QByteArray callerRole_;
    bool open_ = true;
};

// The rows of storage.buckets and storage.objects, read and written inside a
// StorageTransaction; whose rights apply is the transaction's business.
class ObjectCatalog {
public:
    struct Bucket {
        std::optional<qint64> fileSizeLimit;
        std::optional<QStringList> allowedMimeTypes;
    };
    struct StoredObject {
        QString version;
        QJsonObject metadata;
    };
    struct NewRow {
        QString ownerId; // the caller's "sub"; empty for none
        QJsonObject metadata;
        std::optional<QJsonObject> userMetadata;
        QString version;
    };
    struct Removed {
        QString version;
        QByteArray rowJson; // the deleted row as clients see it
    };

    static std::optional<Bucket> bucket(PgConnection& db, const QString& id);
    // Serialises writers of one object until the transaction ends; returns the version
    // currently stored, if any.
    static std::optional<QString> lockForWrite(PgConnection& db, const ObjectAddress& object);
    // Returns the row's id. `replace`: an existing row is overwritten; otherwise it raises
    // unique_violation.
    static QString write(PgConnection& db, const ObjectAddress& object, const NewRow& row,
                         bool replace);
    static std::optional<StoredObject> find(PgConnection& db, const ObjectAddress& object);
    static std::optional<QString> remove(PgConnection& db, const ObjectAddress& object);
    static QList<Removed> removeMany(PgConnection& db, const QString& bucket,
                                     const QStringList& names);
};

} // namespace zestrel::backend

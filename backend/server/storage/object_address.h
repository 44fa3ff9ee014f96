#pragma once

#include <QString>

namespace zestrel::backend {

// Where an object lives: its bucket and its name inside the bucket ("fam/rec/photo.jpg").
struct ObjectAddress {
    QString bucket;
    QString name;

    // "<bucket>/<name>", the form responses and signed tokens carry.
    QString key() const { return bucket + QLatin1Char('/') + name; }

    // Splits the decoded path below "/object/" (or "/object/sign/" …) into bucket and name and
    // checks both; throws StorageError InvalidBucketName / InvalidKey.
    static ObjectAddress parse(const QString& bucketAndName);
    // A bucket alone, as in DELETE /object/{bucket}; throws InvalidBucketName.
    static QString checkedBucket(const QString& bucket);
    // Throws InvalidKey for names that are empty, absolute, with empty, "." or ".." segments,
    // or with characters outside what storage keys allow (so no NUL, backslash or non-ASCII).
    static QString checkedName(const QString& name);
};

} // namespace zestrel::backend

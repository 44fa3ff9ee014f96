/*
 * Turns a request path into a bucket and an object name, refusing what storage keys do not allow.
 * parse() cuts the path and passes the halves to the two checks, which can also be called alone
 * and return their input unchanged or throw.
 */
#include "storage/object_address.h"

#include "storage/storage_error.h"

namespace zestrel::backend {

namespace {

constexpr qsizetype maxNameLength = 1024;
constexpr qsizetype maxBucketLength = 100;

bool allowedKeyCharacter(QChar c) {
    // Must come before the narrowing below: U+0141 cut to one byte would be 0x41 and pass as 'A'.
    if (c.unicode() > 0x7e)
        return false;
    const char ch = char(c.unicode());
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    return QByteArrayView("_/!.*'() &$=@;:+,?-").contains(ch);
}

} // namespace

ObjectAddress ObjectAddress::parse(const QString& bucketAndName) {
    // The first slash ends the bucket: "photos/fam/a.jpg" becomes bucket "photos" and name
    // "fam/a.jpg".
    const qsizetype slash = bucketAndName.indexOf(u'/');
    if (slash < 0)
        throw StorageError::invalidKey(QString());
    return {checkedBucket(bucketAndName.left(slash)), checkedName(bucketAndName.mid(slash + 1))};
}

QString ObjectAddress::checkedBucket(const QString& bucket) {
    bool ok =
        !bucket.isEmpty() && bucket.size() <= maxBucketLength && bucket != u"." && bucket != u"..";
    for (const QChar c : bucket)
        ok = ok && c != u'/' && allowedKeyCharacter(c);
    if (!ok)
        throw StorageError::invalidBucketName(bucket);
    return bucket;
}

QString ObjectAddress::checkedName(const QString& name) {
    bool ok = !name.isEmpty() && name.size() <= maxNameLength;
    for (const QChar c : name)
        ok = ok && allowedKeyCharacter(c);
    // Segments stay meaningful names: no "a//b", no leading or trailing "/", no dot folders.
    for (const QStringView segment : QStringView(name).split(u'/'))
        ok = ok && !segment.isEmpty() && segment != u"." && segment != u"..";
    if (!ok)
        throw StorageError::invalidKey(name);
    return name;
}

} // namespace zestrel::backend

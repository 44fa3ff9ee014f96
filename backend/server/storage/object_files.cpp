/*
 * Keeps object bytes on disk under names made from fresh uuids. stage() writes a temporary file
 * and returns a Staged that owns it; publish() moves it to its final name, and destroying it
 * unpublished discards it. read() and remove() take the version that stage() chose, so callers
 * have to keep it.
 */
#include "storage/object_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <stdexcept>

namespace zestrel::backend {

namespace {

// Photos are private to the household: nobody else on the machine reads them.
constexpr QFile::Permissions ownerOnlyFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Versions come back from the database; only the exact form the server writes is a file name.
bool isVersion(const QString& version) {
    // The parser also accepts braces and upper case, so the text is compared with its own
    // canonical form; "{...}" around a valid uuid is refused.
    const QUuid uuid = QUuid::fromString(version);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == version;
}

} // namespace

ObjectFiles::Staged::Staged(std::unique_ptr<QSaveFile> file, QString version)
    : file_(std::move(file))
    , version_(std::move(version)) {}

ObjectFiles::Staged::Staged(Staged&&) noexcept = default;

ObjectFiles::Staged::~Staged() {
    // The pointer is null after a move or a successful publish(), and then there is nothing to
    // discard.
    if (file_)
        file_->cancelWriting();
}

void ObjectFiles::Staged::publish() {
    // QSaveFile syncs the temporary file before it renames it onto the final name.
    if (!file_ || !file_->commit())
        throw std::runtime_error("cannot store object: " +
                                 (file_ ? file_->errorString().toStdString() : std::string()));
    file_.reset();
}

ObjectFiles::ObjectFiles(QString root)
    : root_(std::move(root)) {}

QString ObjectFiles::bucketFolder(const QString& bucket) const {
    // A leading dot does not match, which keeps "." and ".." from becoming folders. Bucket "a b"
    // becomes "x-612062", the hex of its three bytes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]*$"));
    const QString folder =
        plain.match(bucket).hasMatch()
            ? bucket
            : QStringLiteral("x-") + QString::fromLatin1(bucket.toUtf8().toHex());
    return root_ + QLatin1Char('/') + folder;
}

QString ObjectFiles::filePath(const QString& bucket, const QString& version) const {
    if (!isVersion(version))
        throw std::runtime_error("not an object version: " + version.toStdString());
    return bucketFolder(bucket) + QLatin1Char('/') + version;
}

void ObjectFiles::secure() const {
    // Earlier versions made these readable by everyone.
    if (QFileInfo::exists(root_))
        QFile::setPermissions(root_, ownerOnlyFolder);
}

ObjectFiles::Staged ObjectFiles::stage(const QString& bucket, const QByteArray& bytes) const {
    const QString folder = bucketFolder(bucket);
    // The root comes first because mkdir creates a single level. The second existence check
    // accepts a folder that another thread made in between, which makes our own mkdir fail.
    for (const QString& path : {root_, folder}) {
        if (!QFileInfo::exists(path) && !QDir().mkdir(path, ownerOnlyFolder) &&
            !QFileInfo::exists(path))
            throw std::runtime_error("cannot create " + path.toStdString());
    }
    QString version = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto file = std::make_unique<QSaveFile>(filePath(bucket, version));
    // Permissions are narrowed before the first byte is written, so the content is never in a file
    // with wider access. A short write counts as failure.
    if (!file->open(QIODevice::WriteOnly) ||
        !file->setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file->write(bytes) != bytes.size())
        throw std::runtime_error("cannot write object: " + file->errorString().toStdString());
    return Staged(std::move(file), std::move(version));
}

std::optional<QByteArray> ObjectFiles::read(const QString& bucket, const QString& version) const {
    // Checked here because filePath() throws on a malformed version, while a reader should just
    // find nothing.
    if (!isVersion(version))
        return std::nullopt;
    QFile file(filePath(bucket, version));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void ObjectFiles::remove(const QString& bucket, const QString& version) const {
    if (isVersion(version))
        QFile::remove(filePath(bucket, version));
}

} // namespace zestrel::backend

#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>

class QSaveFile;

namespace zestrel::backend {

// The bytes of stored objects, one file per written version under
// <root>/<bucket folder>/<version>. Object names never become file names (a version is a
// uuid the server makes), so no request path can reach outside the root.
class ObjectFiles {
public:
    // New bytes not yet visible under their final name: written and flushed to a temporary
    // file beside it. Dropping an unpublished one removes the temporary file.
    class Staged {
    public:
        Staged(Staged&&) noexcept;
        ~Staged();
        const QString& version() const { return version_; }
        // Syncs to disk and renames onto the final name; throws std::runtime_error.
        void publish();

    private:
        friend class ObjectFiles;
        Staged(std::unique_ptr<QSaveFile> file, QString version);
        std::unique_ptr<QSaveFile> file_;
        QString version_;
    };

    explicit ObjectFiles(QString root);

    // Makes the root readable by its owner only (folders 0700, files 0600 are made so anyway).
    void secure() const;

    // Throws std::runtime_error when the file cannot be written.
    Staged stage(const QString& bucket, const QByteArray& bytes) const;
    // The bytes of a version; nothing when the file is gone.
    std::optional<QByteArray> read(const QString& bucket, const QString& version) const;
    // Best effort: a file left behind only costs space.
    void remove(const QString& bucket, const QString& version) const;

    // The folder of a bucket; a bucket id that is not a plain file name is hex-encoded.
    QString bucketFolder(const QString& bucket) const;

private:
    QString filePath(const QString& bucket, const QString& version) const;

    QString root_;
};

} // namespace zestrel::backend

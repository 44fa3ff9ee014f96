/*
 * Returns the trimmed content of an existing file, or generates a secret, stores it and returns
 * the same text.
 */
#include "core/secret_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <stdexcept>

namespace zestrel::backend {

QByteArray readOrCreateSecret(const QString& path) {
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        const QByteArray secret = file.readAll().trimmed();
        // An empty or cut-off file stops the caller here; a new secret in its place would not
        // match what the old one protected.
        if (secret.size() < 32)
            throw std::runtime_error(path.toStdString() + " holds no usable secret");
        return secret;
    }
    // 48 bytes fill twelve quint32 values exactly and encode to 64 characters.
    QByteArray random(48, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                         reinterpret_cast<quint32*>(random.data() + random.size()));
    const QByteArray secret =
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // NewOnly fails if the file appeared after the exists() check, so another process's secret is
    // not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Access is narrowed while the file is still empty.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw std::runtime_error("cannot protect " + path.toStdString());
    if (file.write(secret) != secret.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
    return secret;
}

} // namespace zestrel::backend

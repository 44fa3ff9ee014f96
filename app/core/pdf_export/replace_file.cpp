#include "core/pdf_export/replace_file.h"

#include <QSaveFile>
#include <stdexcept>

namespace zestrel {

void replaceFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Writing straight into the target would be the fallback for directories without rights
    // to create files: exactly the half-written case this is here to prevent.
    file.setDirectWriteFallback(false);
    // Flushed and checked before the commit: a failure in QSaveFile's own final flush (a full
    // disk, a size limit) does not stop it from renaming the short file over the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError || !file.commit())
        throw std::runtime_error(QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
}

} // namespace zestrel

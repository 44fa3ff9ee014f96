#pragma once

#include <QObject>
#include <QString>

namespace zestrel::services {

// The system share facility. The Linux desktop has no share sheet: the file is handed to the
// desktop's default application for its type, and the text is not used.
class Share : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the system took nothing.
    Q_INVOKABLE bool shareFile(const QString& path, const QString& mimeType,
                               const QString& text = {});
};

} // namespace zestrel::services

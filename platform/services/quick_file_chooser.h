#pragma once

#include "services/file_chooser.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

class QQmlEngine;

namespace zestrel::services {

// The file dialogs of Qt Quick Dialogs, without Qt Widgets: the platform's native dialog where
// Qt has one (Windows' common item dialog; on Linux the GTK or portal dialog when such a
// platform theme is in use), else Qt Quick's own dialog over `window`. One dialog at a time
// per window is the caller's affair.
class QuickFileChooser : public QObject, public FileChooser {
    Q_OBJECT
public:
    QuickFileChooser(QQmlEngine* engine, QWindow* window, QObject* parent = nullptr);
    // For the application's window, looked up at each call: the run makes its services
    // before the engine shows its view. Throws when no Qt Quick view is open.
    explicit QuickFileChooser(QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> chooseSaveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseImageFile() override;

    // The dialog's name filters: "PDF-Dokument (*.pdf)".
    static QStringList nameFilters(const QList<FileType>& types);

private:
    enum class Mode { Open = 0, Save = 2 }; // FileDialog.OpenFile, FileDialog.SaveFile

    QCoro::Task<std::optional<QString>> run(Mode mode, QString suggestedName,
                                            QList<FileType> types);

    bool findsWindow_ = false;
    QPointer<QQmlEngine> engine_;
    QPointer<QWindow> window_;
};

} // namespace zestrel::services

#pragma once

#include <memory>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <stdexcept>

namespace zestrel::services {

// The system could not take the file; the message is German, for a notice.
class ShareError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands a file, with a short text, to the system's share facility.
class ShareFacility {
public:
    virtual ~ShareFacility() = default;
    // Completes once the system has taken the file; throws ShareError when it could not.
    // `window` is the window the share belongs to (the share sheet opens over it).
    virtual QCoro::Task<void> shareFile(QString path, QString mimeType, QString text,
                                        QPointer<QWindow> window) = 0;
};

// The system's share facility.
// Windows: the share sheet of Windows 10 and later for a desktop window
// (IDataTransferManagerInterop): the image as bitmap, the text as text and title. Completes
// when the sheet has been asked to open; what the user picks there is Windows' business.
// Linux: desktops have no share sheet; the image (with the text and the file's address) goes
// to the clipboard, ready to paste into a mail or chat, and the file opens in the desktop's
// default viewer.
class Share : public QObject, public ShareFacility {
    Q_OBJECT
public:
    explicit Share(QObject* parent = nullptr);
    ~Share() override;

    QCoro::Task<void> shareFile(QString path, QString mimeType, QString text,
                                QPointer<QWindow> window) override;

    class Platform;

private:
    std::unique_ptr<Platform> platform_;
};

// A ShareFacility for tests: records every call, and fails with `failure` when it is set.
class RecordingShare : public ShareFacility {
public:
    struct Call {
        QString path;
        QString mimeType;
        QString text;
    };

    QCoro::Task<void> shareFile(QString path, QString mimeType, QString text,
                                QPointer<QWindow> window) override {
        Q_UNUSED(window)
        calls.append({path, mimeType, text});
        if (!failure.isEmpty())
            throw ShareError(failure.toStdString());
        co_return;
    }

    QList<Call> calls;
    QString failure;
};

} // namespace zestrel::services

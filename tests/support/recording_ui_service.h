#pragma once

#include "core/ui_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace zestrel {

// A UiService without a window, for tests: records what was asked and answers confirmations
// from a queue (an empty queue answers as a dismissal does, false).
class RecordingUiService : public QObject, public UiService {
    Q_OBJECT

public:
    struct SheetRequest {
        QUrl view;
        QPointer<QObject> model;
    };

    explicit RecordingUiService(QObject* parent = nullptr);

    void showNotice(const QString& text) override;
    QCoro::Task<bool> confirm(ConfirmDialog dialog) override;
    // Completes at once unless holdSheets is set; then it waits for closeSheet(), which ends
    // every sheet still held.
    QCoro::Task<void> showSheet(QUrl view, QObject* model) override;
    void closeSheet() override;

    QStringList notices;
    QList<ConfirmDialog> confirmations;
    QList<bool> confirmAnswers; // taken from the front, one per confirm()
    QList<SheetRequest> sheets;
    bool holdSheets = false;
    int openSheets = 0; // held sheets not closed yet

signals:
    void noticeShown(const QString& text);
    void sheetClosed();
};

} // namespace zestrel

/*
 * Appends each UI request to a public list, answers confirmations from a queue, and suspends held
 * sheets on a signal that closeSheet() emits.
 */
#include "support/recording_ui_service.h"

#include <QCoroSignal>

namespace zestrel {

RecordingUiService::RecordingUiService(QObject* parent)
    : QObject(parent) {}

void RecordingUiService::showNotice(const QString& text) {
    notices.append(text);
    emit noticeShown(text);
}

QCoro::Task<bool> RecordingUiService::confirm(ConfirmDialog dialog) {
    confirmations.append(dialog);
    co_return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
}

QCoro::Task<void> RecordingUiService::showSheet(QUrl view, QObject* model) {
    sheets.append({view, model});
    if (!holdSheets)
        co_return;
    ++openSheets;
    co_await qCoro(this, &RecordingUiService::sheetClosed);
}

void RecordingUiService::closeSheet() {
    if (openSheets == 0)
        return;
    // Zeroed before the emit, so a held sheet that a listener opens during it is counted, not
    // wiped.
    openSheets = 0;
    emit sheetClosed();
}

} // namespace zestrel

/*
 * Queues notices, yes/no dialogs and sheets, and suspends the coroutine that asked until its
 * answer arrives. confirm and showSheet each put a shared waiter in their queue and await it; an
 * answer from QML takes the entry out, signals the new state and only then resumes the caller
 * through resolve. Notices and dialogs are shown first in, first out, while the newest sheet goes
 * on top.
 */
#include "shell/qml_ui_service.h"

namespace zestrel {

// co_await-able view of a shared waiter: keeps it alive while suspended.
struct QmlUiService::WaitFor {
    std::shared_ptr<Waiter<bool>> waiter;
    bool await_ready() const { return waiter->await_ready(); }
    void await_suspend(std::coroutine_handle<> h) { waiter->await_suspend(h); }
    // Reads the answer unchecked: resolve sets it before resuming, and await_ready skips the
    // suspension only when it is there.
    bool await_resume() const { return *waiter->answer; }
};

QmlUiService::QmlUiService(QObject* parent)
    : QObject(parent) {
    noticeTimer_.setSingleShot(true);
    // A coarse timer may end a notice up to 5 % early.
    noticeTimer_.setTimerType(Qt::PreciseTimer);
    noticeTimer_.setInterval(noticeMilliseconds);
    connect(&noticeTimer_, &QTimer::timeout, this, &QmlUiService::nextNotice);
}

QmlUiService::~QmlUiService() {
    // Moved out first, so a resumed caller that calls back into this object cannot change the
    // deque being walked.
    auto dialogs = std::move(dialogs_);
    auto sheets = std::move(sheets_);
    for (auto& pending : dialogs)
        resolve(pending.waiter, false);
    for (auto& pending : sheets)
        resolve(pending.waiter, true);
}

template <typename T>
void QmlUiService::resolve(const std::shared_ptr<Waiter<T>>& waiter, T answer) {
    // The first answer stands; a later one is ignored.
    if (waiter->answer)
        return;
    waiter->answer = std::move(answer);
    // No handle yet means the answer came before the caller suspended, as when a slot answers
    // during dialogRequested; await_ready then lets the caller straight through.
    if (auto handle = std::exchange(waiter->handle, nullptr))
        handle.resume();
}

void QmlUiService::showNotice(const QString& text) {
    notices_.push_back(text);
    // Only the first notice starts the timer; later ones wait their turn. Three sent at once
    // appear at 0, 4 and 8 seconds, and the last goes at 12.
    if (notices_.size() == 1) {
        noticeTimer_.start();
        emit noticeChanged();
    }
}

void QmlUiService::nextNotice() {
    if (notices_.empty())
        return;
    notices_.pop_front();
    if (!notices_.empty())
        noticeTimer_.start();
    emit noticeChanged();
}

QString QmlUiService::notice() const {
    return notices_.empty() ? QString() : notices_.front();
}

QCoro::Task<bool> QmlUiService::confirm(ConfirmDialog dialog) {
    auto waiter = std::make_shared<Waiter<bool>>();
    dialogs_.push_back({std::move(dialog), waiter});
    // A question behind another stays silent until answerDialog brings it to the front.
    if (dialogs_.size() == 1) {
        emit dialogChanged();
        emit dialogRequested();
    }
    // A named awaiter: g++ 12 destroys a temporary one twice.
    WaitFor answer{std::move(waiter)};
    co_return co_await answer;
}

void QmlUiService::answerDialog(bool confirmed) {
    if (dialogs_.empty())
        return;
    // Copied because pop_front destroys the entry that holds it.
    const auto waiter = dialogs_.front().waiter;
    dialogs_.pop_front();
    // The next question is shown before the caller goes on, which may ask another.
    emit dialogChanged();
    if (dialogs_.empty())
        emit dialogsDone();
    else
        emit dialogRequested();
    resolve(waiter, confirmed);
}

void QmlUiService::dialogClosed() {
    if (!dialogs_.empty())
        answerDialog(false);
}

QString QmlUiService::dialogTitle() const {
    return dialogs_.empty() ? QString() : dialogs_.front().dialog.title;
}
QString QmlUiService::dialogMessage() const {
    return dialogs_.empty() ? QString() : dialogs_.front().dialog.message;
}
QString QmlUiService::dialogConfirmLabel() const {
    return dialogs_.empty() ? QString() : dialogs_.front().dialog.confirmLabel;
}
QString QmlUiService::dialogCancelLabel() const {
    return dialogs_.empty() ? QString() : dialogs_.front().dialog.cancelLabel;
}
bool QmlUiService::dialogDestructive() const {
    return !dialogs_.empty() && dialogs_.front().dialog.destructive;
}

QCoro::Task<void> QmlUiService::showSheet(QUrl view, QObject* model) {
    auto waiter = std::make_shared<Waiter<bool>>();
    sheets_.push_back({std::move(view), model, waiter});
    emit sheetChanged();
    WaitFor closed{std::move(waiter)};
    co_await closed;
}

void QmlUiService::closeSheet() {
    if (sheets_.empty())
        return;
    const auto waiter = sheets_.back().waiter;
    sheets_.pop_back();
    emit sheetChanged();
    resolve(waiter, true);
}

void QmlUiService::sheetClosed() {
    closeSheet();
}

QUrl QmlUiService::sheetView() const {
    return sheets_.empty() ? QUrl() : sheets_.back().view;
}
QObject* QmlUiService::sheetModel() const {
    // Null as well once the model has been destroyed, since the entry holds it weakly.
    return sheets_.empty() ? nullptr : sheets_.back().model.data();
}

} // namespace zestrel

#pragma once

#include "core/ui_service.h"

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The UiService of the window. The queues and timing live here; the shell's QML only shows
// the current notice, dialog and sheet and reports the user's answers back.
class QmlUiService : public QObject, public UiService {
    Q_OBJECT
    QML_NAMED_ELEMENT(UiService)
    QML_UNCREATABLE("provided by App.ui")

    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY noticeChanged)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogMessage READ dialogMessage NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogConfirmLabel READ dialogConfirmLabel NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogCancelLabel READ dialogCancelLabel NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogDestructive READ dialogDestructive NOTIFY dialogChanged)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QUrl sheetView READ sheetView NOTIFY sheetChanged)
    Q_PROPERTY(QObject* sheetModel READ sheetModel NOTIFY sheetChanged)

public:
    static constexpr int noticeMilliseconds = 4000;

    explicit QmlUiService(QObject* parent = nullptr);
    // Answers what is still open as dismissed, so no caller waits forever.
    ~QmlUiService() override;

    void showNotice(const QString& text) override;
    QCoro::Task<bool> confirm(ConfirmDialog dialog) override;
    QCoro::Task<void> showSheet(QUrl view, QObject* model) override;
    void closeSheet() override;

    // From the dialog's buttons: answers the dialog shown.
    Q_INVOKABLE void answerDialog(bool confirmed);
    // From the dialog whenever it has closed: a dialog still unanswered was dismissed.
    Q_INVOKABLE void dialogClosed();
    // From the sheet whenever it has closed: a sheet still open was dismissed by the user.
    Q_INVOKABLE void sheetClosed();

    QString notice() const;
    bool noticeVisible() const { return !notices_.empty(); }
    bool dialogOpen() const { return !dialogs_.empty(); }
    QString dialogTitle() const;
    QString dialogMessage() const;
    QString dialogConfirmLabel() const;
    QString dialogCancelLabel() const;
    bool dialogDestructive() const;
    bool sheetOpen() const { return !sheets_.empty(); }
    QUrl sheetView() const;
    QObject* sheetModel() const;

signals:
    void noticeChanged();
    void dialogChanged();
    void sheetChanged();
    // A dialog is to be shown (again, when one was answered and the next one waits).
    void dialogRequested();
    // The last dialog was answered.
    void dialogsDone();

private:
    // One waiting caller; its coroutine is resumed once the answer is there.
    template <typename T> struct Waiter {
        std::optional<T> answer;
        std::coroutine_handle<> handle;
        bool await_ready() const { return answer.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { handle = h; }
    };
    struct PendingDialog {
        ConfirmDialog dialog;
        std::shared_ptr<Waiter<bool>> waiter;
    };
    struct PendingSheet {
        QUrl view;
        QPointer<QObject> model;
        std::shared_ptr<Waiter<bool>> waiter;
    };
    struct WaitFor;

    template <typename T> static void resolve(const std::shared_ptr<Waiter<T>>& waiter, T answer);
    void nextNotice();

    std::deque<QString> notices_;
    QTimer noticeTimer_;
    std::deque<PendingDialog> dialogs_;
    std::deque<PendingSheet> sheets_; // the back one is shown
};

} // namespace zestrel

#pragma once

#include "state/providers.h"

#include <memory>
#include <QCoroTask>
#include <QString>
#include <QUrl>

class QObject;

namespace zestrel {

// A question with two buttons. Dismissing the dialog (Escape, a click outside) answers as the
// cancelling button does.
struct ConfirmDialog {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;
    // The confirm button in the error colour: the action removes something.
    bool destructive = false;
};

// What screens ask of the window besides their own page: notices, confirmations and sheets.
// Screens call it from C++ so their operations stay testable without a window.
class UiService {
public:
    virtual ~UiService() = default;

    // A message bar at the bottom of the window for 4 seconds; notices queue up.
    virtual void showNotice(const QString& text) = 0;

    // True for the confirming button, false for the cancelling one or a dismissal.
    virtual QCoro::Task<bool> confirm(ConfirmDialog dialog) = 0;

    // Opens `view` (a QML document whose root is an Item) as a sheet from the bottom of the
    // window. The view's root may declare `property QtObject model`; it receives `model`, which
    // the caller keeps alive until the returned task completes. Completes when the sheet has
    // closed: by closeSheet() or by the user dismissing it.
    virtual QCoro::Task<void> showSheet(QUrl view, QObject* model) = 0;

    // Closes the sheet on top, if any (a sheet's model calls this once its work is done).
    virtual void closeSheet() = 0;
};

// The run's UI service. Like the backend client it is made at start, by the shell, and handed
// to the application-wide container (tests hand a recording one); a container made without one
// throws std::logic_error when it is read.
extern const state::Provider<std::shared_ptr<UiService>> uiServiceProvider;

} // namespace zestrel

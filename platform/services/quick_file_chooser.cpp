/*
 * Shows a Qt Quick FileDialog made from a small QML component and yields the chosen local path, or
 * nullopt when there is none. Both public coroutines pass their mode, name and types to run(),
 * which sets the dialog's properties, opens it and suspends until DialogOutcome reports an answer.
 * Component, dialog and outcome live in the coroutine's frame, so they outlast the wait and are
 * destroyed when it ends.
 */
#include "services/quick_file_chooser.h"

#include <memory>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>
#include <stdexcept>

namespace zestrel::services {

namespace {

// Turns the dialog's accepted() / rejected() into one signal that a coroutine can await.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    bool accepted = false;

public slots:
    void accept() {
        // Set before done() is emitted, because that signal resumes the coroutine, which then
        // reads the flag.
        accepted = true;
        emit done();
    }
    void reject() { emit done(); }

signals:
    void done();
};

} // namespace

QuickFileChooser::QuickFileChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , window_(window) {}

QuickFileChooser::QuickFileChooser(QObject* parent)
    : QObject(parent)
    , findsWindow_(true) {}

QStringList QuickFileChooser::nameFilters(const QList<FileType>& types) {
    QStringList filters;
    for (const FileType& type : types) {
        QStringList patterns;
        for (const QString& extension : type.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        filters.append(type.name + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

QCoro::Task<std::optional<QString>> QuickFileChooser::chooseSaveFile(SaveFileRequest request) {
    return run(Mode::Save, request.suggestedName, request.types);
}

QCoro::Task<std::optional<QString>> QuickFileChooser::chooseImageFile() {
    return run(Mode::Open, {}, {imageFileType()});
}

QCoro::Task<std::optional<QString>> QuickFileChooser::run(Mode mode, QString suggestedName,
                                                          QList<FileType> types) {
    if (findsWindow_) {
        // The focused view, else the first one: the application has one window.
        QQuickView* view = qobject_cast<QQuickView*>(QGuiApplication::focusWindow());
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (view)
                break;
            view = qobject_cast<QQuickView*>(window);
        }
        // Both pointers are replaced at each call; without a view they become null and the check
        // below throws.
        engine_ = view ? view->engine() : nullptr;
        window_ = view;
    }
    if (!engine_)
        throw std::logic_error("the file chooser's QML engine is gone");
    QQmlComponent component(engine_);
    component.setData("import QtQuick.Dialogs\nFileDialog {}", QUrl());
    const std::unique_ptr<QObject> dialog(component.create());
    if (!dialog)
        throw std::runtime_error(
            ("Der Dateidialog ließ sich nicht öffnen: " + component.errorString().toUtf8())
                .toStdString());
    dialog->setProperty("fileMode", static_cast<int>(mode));
    dialog->setProperty("nameFilters", nameFilters(types));
    // The first extension of the first type completes a name typed without one, so plan becomes
    // plan.pdf when pdf comes first.
    if (!types.isEmpty() && !types.first().extensions.isEmpty())
        dialog->setProperty("defaultSuffix", types.first().extensions.first());
    if (!suggestedName.isEmpty())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(suggestedName));
    if (window_)
        dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window_));

    DialogOutcome outcome;
    // Connected by signal name, as the dialog is known here only as a QObject. Both connections
    // must exist before the dialog opens, or an early answer would be missed.
    QObject::connect(dialog.get(), SIGNAL(accepted()), &outcome, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &outcome, SLOT(reject()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    auto answered = qCoro(&outcome, &DialogOutcome::done);
    co_await std::move(answered);
    if (!outcome.accepted)
        co_return std::nullopt;
    // An address that is not a local file gives an empty path, which the caller sees as a
    // cancelled dialog.
    const QString path = dialog->property("selectedFile").toUrl().toLocalFile();
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace zestrel::services

#include "quick_file_chooser.moc"

#include "engine/view_controller.h"

#include "engine/engine_error.h"

#include <cstdio>
#include <QQmlEngine>
#include <QQmlError>

namespace zestrel::engine {

namespace {

const QUrl failureView(QStringLiteral("qrc:/zestrel/engine/Failure.qml"));

void reportError(const QString& message) {
    std::fprintf(stderr, "zestrel engine: %s\n", qPrintable(message));
    std::fflush(stderr);
}

QString errorText(const QList<QQmlError>& errors) {
    QStringList lines;
    for (const QQmlError& error : errors)
        lines.append(error.toString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ViewController::ViewController(std::unique_ptr<Engine> engine, QSize size)
    : engine_(std::move(engine)) {
    view_ = std::make_unique<QQuickView>(engine_->qmlEngine(), nullptr);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(size);
    // The render loop may report from its own thread; the callback belongs on this one.
    connect(view_.get(), &QQuickWindow::frameSwapped, this, &ViewController::deliverFrame,
            Qt::QueuedConnection);
    // The module has been loading meanwhile.
    const ModuleMain moduleMain = engine_->takeModuleMain();
    engine_->viewController_ = this;

    context_.arguments = engine_->properties().arguments;
    context_.qmlEngine = engine_->qmlEngine();
    context_.prepare = [this](const QUrl& source) { prepare(source); };
    context_.showRoot = [this](const QUrl& source) { showRoot(source); };
    context_.fail = [this](const QString& message) { showFailure(message); };
    try {
        moduleMain(&context_);
    } catch (const std::exception& error) {
        showFailure(QString::fromUtf8(error.what()));
    }
}

ViewController::~ViewController() {
    // Comes first, while the view and the QML engine still exist for whatever reacts to the quit.
    engine_->announceQuitIfLast();
    // The view's items belong to the QML engine, which must outlive them; the host holds the
    // view, so it goes after it.
    view_.reset();
    host_.reset();
    engine_->viewController_ = nullptr;
}

void ViewController::setNextFrameCallback(std::function<void()> callback) {
    // Replaces a callback still waiting. An exposed view serves it at its next swapped frame; a
    // hidden one needs a render of its own, which contentReady schedules if the content is not
    // there yet.
    nextFrame_ = std::move(callback);
    if (nextFrame_ && contentReady_ && !view_->isExposed())
        scheduleHiddenFrame();
}

void ViewController::forceRedraw() {
    if (view_->isExposed())
        view_->update();
    else
        scheduleHiddenFrame();
}

void ViewController::prepare(const QUrl& source) {
    prepared_.push_back(
        std::make_unique<QQmlComponent>(engine_->qmlEngine(), source, QQmlComponent::Asynchronous));
}

void ViewController::showRoot(const QUrl& source) {
    // A root still compiling in the background is shown once it is done; until then this thread
    // is free for the module's own work. The later call is queued: the component that reports
    // goes with the others when the root is set.
    pendingRoot_ = source;
    for (const auto& component : prepared_)
        if (component->url() == source && component->isLoading()) {
            connect(
                component.get(), &QQmlComponent::statusChanged, this,
                [this, source] {
                    // Unless the module has moved on to another root or failed meanwhile.
                    if (pendingRoot_ == source && !showingFailure_)
                        showRoot(source);
                },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
            return;
        }
    pendingRoot_.clear();
    view_->setSource(source);
    prepared_.clear();
    followStatus();
}

void ViewController::showFailure(const QString& message) {
    reportError(message);
    if (showingFailure_)
        return;
    showingFailure_ = true;
    pendingRoot_.clear();
    view_->setInitialProperties({{QStringLiteral("message"), message}});
    view_->setSource(failureView);
    contentReady();
}

void ViewController::followStatus() {
    switch (view_->status()) {
    case QQuickView::Ready:
        contentReady();
        break;
    case QQuickView::Error:
        showFailure(errorText(view_->errors()));
        break;
    case QQuickView::Loading:
        // Each call while loading connects again, so the connection must end after one signal or
        // they would pile up.
        connect(
            view_.get(), &QQuickView::statusChanged, this, [this] { followStatus(); },
            Qt::SingleShotConnection);
        break;
    case QQuickView::Null:
        break;
    }
}

void ViewController::contentReady() {
    contentReady_ = true;
    if (nextFrame_ && !view_->isExposed())
        scheduleHiddenFrame();
}

void ViewController::scheduleHiddenFrame() {
    // Requests made before the event loop runs again share one render: three calls in a row post a
    // single event.
    if (hiddenFrameScheduled_)
        return;
    hiddenFrameScheduled_ = true;
    QMetaObject::invokeMethod(this, &ViewController::renderHiddenFrame, Qt::QueuedConnection);
}

void ViewController::renderHiddenFrame() {
    // Cleared first, so that a request made during this render can schedule another. The
    // conditions are checked again because the view may have been exposed, or the callback served,
    // while the call was queued.
    hiddenFrameScheduled_ = false;
    if (!nextFrame_ || !contentReady_ || view_->isExposed())
        return;
    const QImage frame = view_->grabWindow();
    // Without a frame the host would wait for ever on an invisible window.
    if (frame.isNull())
        reportError(QStringLiteral("the first frame could not be rendered"));
    emit hiddenFrameRendered(frame);
    deliverFrame();
}

void ViewController::deliverFrame() {
    // The member is emptied before the call, so a callback may set its successor without losing
    // it.
    if (auto callback = std::exchange(nextFrame_, nullptr))
        callback();
    // Once a frame is on the screen; queued, so that the frame's own work ends first.
    if (!deferredServicesQueued_ && view_->isExposed()) {
        deferredServicesQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { engine_->startDeferredServices(); }, Qt::QueuedConnection);
    }
}

} // namespace zestrel::engine

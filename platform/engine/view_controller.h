#pragma once

#include "engine/engine.h"
#include "engine/module_context.h"

#include <functional>
#include <memory>
#include <QImage>
#include <QObject>
#include <QQmlComponent>
#include <QQuickView>
#include <QSize>
#include <vector>

namespace zestrel::engine {

// What a platform puts around the view for its host (on Windows, the native child window the view
// lives in). It goes right after the view, while the engine still runs.
class ViewHost {
public:
    virtual ~ViewHost() = default;
};

// The engine's one view, with the application module started in it.
//
// The view is not exposed before the host shows its window (the view itself on Linux, the
// window the view is a child of on Windows), so it would never render. A frame requested while
// it cannot be seen is therefore rendered offscreen once the module has shown its content; the
// next-frame callback then tells the host that there is something to show. Once the window is
// exposed, frames come from the render loop as usual.
class ViewController : public QObject {
    Q_OBJECT
public:
    // Takes over `engine` and starts the application module in a hidden view of `size`
    // (logical pixels). Throws EngineError when the module cannot be started.
    ViewController(std::unique_ptr<Engine> engine, QSize size);
    ~ViewController() override;

    Engine* engine() const { return engine_.get(); }
    QQuickView* view() const { return view_.get(); }
    ViewHost* host() const { return host_.get(); }
    void setHost(std::unique_ptr<ViewHost> host) { host_ = std::move(host); }

    // Runs once, on the UI thread, after the next rendered frame.
    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();

signals:
    // A frame rendered while the window could not be seen.
    void hiddenFrameRendered(const QImage& frame);

private:
    void prepare(const QUrl& source);
    void showRoot(const QUrl& source);
    void showFailure(const QString& message);
    void followStatus();
    void contentReady();
    void scheduleHiddenFrame();
    void renderHiddenFrame();
    void deliverFrame();

    std::unique_ptr<Engine> engine_;
    std::unique_ptr<QQuickView> view_;
    std::unique_ptr<ViewHost> host_;
    std::vector<std::unique_ptr<QQmlComponent>> prepared_;
    // The root the module asked for while it was still compiling.
    QUrl pendingRoot_;
    ModuleContext context_;
    std::function<void()> nextFrame_;
    bool contentReady_ = false;
    bool hiddenFrameScheduled_ = false;
    bool showingFailure_ = false;
    bool deferredServicesQueued_ = false;
};

} // namespace zestrel::engine

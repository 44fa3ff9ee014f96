#pragma once

#include "bundle.h"
#include "zestrel_engine.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

class QWindow;

namespace zestrel::host {

// Starts the engine with the application module and makes its view the program's top-level
// window, shown once the first frame has been drawn.
class LinuxHost : public QObject {
    Q_OBJECT
public:
    explicit LinuxHost(BundleDescription bundle);
    ~LinuxHost() override;

    // Creates the window hidden, in logical pixels; false when the engine cannot start (it
    // says why on stderr).
    bool start(const QString& title, QPoint origin, QSize size);

    QWindow* window() const { return window_; }

signals:
    // The window has become visible after the first frame.
    void shown();

private:
    static void showAfterFirstFrame(void* self);

    BundleDescription bundle_;
    ZestrelViewControllerRef controller_ = nullptr;
    QWindow* window_ = nullptr;
};

} // namespace zestrel::host

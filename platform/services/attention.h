#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace zestrel::services {

// Draws the user back to the window, for a timer that has run down.
class Attention {
public:
    virtual ~Attention() = default;
    virtual void requestAttention(QWindow* window) = 0;
};

// A short system sound, and when `window` is not the active one its attention request (the
// taskbar entry flashes until the window is activated). Windows: the system's information
// sound (MessageBeep). Linux: the sound theme's "complete" event through canberra-gtk-play
// where that is installed, else no sound.
class SystemAttention : public QObject, public Attention {
    Q_OBJECT
public:
    using QObject::QObject;
    void requestAttention(QWindow* window) override;

private:
    static void playSound();
};

// An Attention for tests: records the windows it was asked for.
class RecordingAttention : public Attention {
public:
    void requestAttention(QWindow* window) override { requests.append(window); }
    QList<QPointer<QWindow>> requests;
};

} // namespace zestrel::services

#pragma once

#include <memory>
#include <optional>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

namespace services {
class Attention;
}

// The step timer's sheet: a minute selection, then a countdown by whole seconds. The countdown
// lives as long as the sheet; closing the sheet deletes it and stops the ticker with it.
class TimerSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showTimerSheet")
    Q_PROPERTY(int selectedMinutes READ selectedMinutes NOTIFY changed)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY changed)
    // A countdown is set (running or finished); otherwise the sheet shows the selection.
    Q_PROPERTY(bool timerSet READ timerSet NOTIFY changed)
    // "04:59", "120:00", or "Fertig!" at zero.
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)

public:
    TimerSheet(std::optional<int> initialMinutes, bool autoStart,
               std::shared_ptr<services::Attention> attention, QObject* parent = nullptr);

    int selectedMinutes() const { return selectedMinutes_; }
    bool canDecrease() const { return selectedMinutes_ >= 2; }
    bool timerSet() const { return remainingSeconds_.has_value(); }
    bool finished() const { return remainingSeconds_ == 0; }
    QString remainingText() const;
    bool ticking() const { return ticker_.isActive(); }

    Q_INVOKABLE void increase();
    Q_INVOKABLE void decrease();
    Q_INVOKABLE void start();
    // "Zurücksetzen": back to the selection with the minutes the timer was started with.
    Q_INVOKABLE void cancelTimer();
    // The view's first frame is on screen: a sheet opened to start at once starts now.
    Q_INVOKABLE void shown();

    // One second has passed (the ticker's beat; tests beat by hand).
    void tick();

signals:
    void changed();

private:
    void finish();

    std::shared_ptr<services::Attention> attention_;
    int selectedMinutes_;
    bool autoStart_;
    std::optional<int> remainingSeconds_;
    QTimer ticker_;
};

} // namespace zestrel

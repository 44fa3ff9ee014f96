/*
 * Runs a minute selection and a one-second countdown in one object, with remainingSeconds_ telling
 * them apart: empty means selecting, above zero running, zero finished. start() fills it from the
 * selection, tick() counts it down, and both can reach finish(), which stops the ticker and asks
 * for attention. cancelTimer() empties it and leaves selectedMinutes_ alone.
 */
#include "features/cook_mode/timer_sheet.h"

#include "services/attention.h"

#include <QGuiApplication>
#include <QWindow>

namespace zestrel {

namespace {

constexpr int defaultMinutes = 5;

// The app's window: the one the user last worked in, else the first one shown.
QWindow* appWindow() {
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible())
            return window;
    return nullptr;
}

} // namespace

TimerSheet::TimerSheet(std::optional<int> initialMinutes, bool autoStart,
                       std::shared_ptr<services::Attention> attention, QObject* parent)
    : QObject(parent)
    , attention_(std::move(attention))
    , selectedMinutes_(initialMinutes.value_or(defaultMinutes))
    , autoStart_(autoStart) {
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &TimerSheet::tick);
}

QString TimerSheet::remainingText() const {
    if (!remainingSeconds_)
        return {};
    if (*remainingSeconds_ == 0)
        return QStringLiteral("Fertig!");
    // Two digits are a minimum, not a limit: 299 seconds give "04:59", 7200 give "120:00".
    const int minutes = *remainingSeconds_ / 60;
    const int seconds = *remainingSeconds_ % 60;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

void TimerSheet::increase() {
    ++selectedMinutes_;
    emit changed();
}

void TimerSheet::decrease() {
    if (!canDecrease())
        return;
    --selectedMinutes_;
    emit changed();
}

void TimerSheet::start() {
    ticker_.stop();
    remainingSeconds_ = selectedMinutes_ * 60;
    emit changed();
    // A selection of zero or less can come from initialMinutes, not from decrease(); it finishes
    // at once without starting the ticker.
    if (*remainingSeconds_ <= 0) {
        finish();
        return;
    }
    ticker_.start();
}

void TimerSheet::cancelTimer() {
    ticker_.stop();
    remainingSeconds_.reset();
    emit changed();
}

void TimerSheet::shown() {
    if (!autoStart_)
        return;
    // Cleared first, so a later call cannot restart a countdown the user has reset.
    autoStart_ = false;
    start();
}

void TimerSheet::tick() {
    // The beat at one second left ends the countdown, so 60 seconds take 60 beats and the alert
    // comes with zero.
    if (!remainingSeconds_ || *remainingSeconds_ <= 1) {
        finish();
        return;
    }
    --*remainingSeconds_;
    emit changed();
}

void TimerSheet::finish() {
    ticker_.stop();
    remainingSeconds_ = 0;
    emit changed();
    // A cook who stepped away hears it and finds the window flashing.
    if (attention_)
        attention_->requestAttention(appWindow());
}

} // namespace zestrel

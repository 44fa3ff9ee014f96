/*
 * Fades from one theme to another. moveTo fixes the two ends, the animation feeds show a progress
 * from 0 to 1, and each step stores a fresh blend and emits changed.
 */
#include "shell/theme_transition.h"

namespace zestrel {

namespace {

// Alpha is mixed too, since borders and text can be translucent: 0.2 to 1.0 at t = 0.25 gives 0.4.
QColor mix(const QColor& from, const QColor& to, double t) {
    const auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

} // namespace

ThemeTransition::ThemeTransition(AppTheme initial, QObject* parent)
    : QObject(parent)
    , from_(initial)
    , target_(initial)
    , shown_(std::move(initial)) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { show(value.toDouble()); });
}

void ThemeTransition::moveTo(AppTheme target, int milliseconds) {
    // Compared with the target, not the colours shown, so a repeated request does not restart a
    // running fade.
    if (target == target_)
        return;
    animation_.stop();
    // A change in the middle of another one starts from what is on screen.
    from_ = shown_;
    target_ = std::move(target);
    // Without a duration the target is shown at once, with a single changed signal.
    if (milliseconds <= 0) {
        show(1.0);
        return;
    }
    animation_.setDuration(milliseconds);
    animation_.start();
}

void ThemeTransition::show(double progress) {
    shown_ = blend(from_, target_, progress);
    emit changed();
}

AppTheme ThemeTransition::blend(const AppTheme& from, const AppTheme& to, double progress) {
    // Returns the target itself, so the end is free of rounding.
    if (progress >= 1.0)
        return to;
    // Brightness and scheme switch at the first step; only the colours listed below fade. A new
    // colour field missing from the list would jump.
    AppTheme shown = to;
    for (QColor AppTheme::*colour :
         {&AppTheme::foreground, &AppTheme::background, &AppTheme::surface, &AppTheme::container,
          &AppTheme::primary, &AppTheme::onPrimary, &AppTheme::pressedPrimary, &AppTheme::error,
          &AppTheme::onSurface, &AppTheme::onSurfaceVariant, &AppTheme::outline,
          &AppTheme::cardBorder, &AppTheme::outlinedButtonBorder, &AppTheme::divider})
        shown.*colour = mix(from.*colour, to.*colour, progress);
    return shown;
}

} // namespace zestrel

/*
 * Filters the application's events for palette changes and signals only when the dark or light
 * verdict flips.
 */
#include "shell/theme_system_appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace zestrel {

SystemAppearance::SystemAppearance(QObject* parent)
    : QObject(parent)
    , dark_(paletteIsDark()) {
    if (qApp)
        qApp->installEventFilter(this);
}

bool SystemAppearance::paletteIsDark() {
    // Without a GUI application the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = paletteIsDark();
        if (dark != dark_) {
            // Stored before the signal, so a slot that asks isDark() gets the new value.
            dark_ = dark;
            emit changed(dark_);
        }
    }
    // The filter only observes; the event goes on.
    return QObject::eventFilter(watched, event);
}

} // namespace zestrel

#pragma once

#include "shell/theme.h"

#include <QObject>
#include <QVariantAnimation>

namespace zestrel {

// The colours on screen while one theme gives way to another: every colour moves from the old
// value to the new one over the given time. Brightness and scheme switch at once.
class ThemeTransition : public QObject {
    Q_OBJECT

public:
    explicit ThemeTransition(AppTheme initial, QObject* parent = nullptr);

    const AppTheme& shown() const { return shown_; }
    const AppTheme& target() const { return target_; }
    void moveTo(AppTheme target, int milliseconds);

    // `progress` 0 is `from`, 1 is `to`.
    static AppTheme blend(const AppTheme& from, const AppTheme& to, double progress);

signals:
    void changed();

private:
    void show(double progress);

    AppTheme from_;
    AppTheme target_;
    AppTheme shown_;
    QVariantAnimation animation_;
};

} // namespace zestrel

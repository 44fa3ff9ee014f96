#pragma once

#include <QObject>

namespace zestrel {

// Whether the operating system prefers a dark appearance. Qt 6.4 has no public colour-scheme
// hint, so this reads the application palette, which the platform theme fills from the system
// setting and replaces when that setting changes: a window darker than its text means dark.
class SystemAppearance : public QObject {
    Q_OBJECT

public:
    explicit SystemAppearance(QObject* parent = nullptr);

    bool isDark() const { return dark_; }

signals:
    void changed(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool paletteIsDark();

    bool dark_;
};

} // namespace zestrel

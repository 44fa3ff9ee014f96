#include "shell/theme_fonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace zestrel {

void loadThemeFonts() {
    for (const ThemeTextStyle& style : themeTextStyles) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(style.pixelSize);
        font.setWeight(QFont::Weight(style.weight));
        const QFontMetricsF metrics(font);
        // Both the common engine (line heights) and the Latin one (laying out words) are used.
        metrics.height();
        metrics.horizontalAdvance(QStringLiteral("Anmelden"));
    }
}

} // namespace zestrel

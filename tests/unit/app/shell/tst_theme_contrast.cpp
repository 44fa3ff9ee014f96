// Contrast of the colour pairs the screens draw, in both themes, against WCAG 2.1: 4.5:1 for
// text, 3:1 for the focus ring and other marks that are not text.

#include "shell/theme.h"

#include <cmath>
#include <QtTest>

using namespace zestrel;

namespace {

// A colour with alpha as it shows over `below`.
QColor over(const QColor& colour, const QColor& below) {
    // Plain alpha blending on the stored channel values: black at 0.87 over white gives 0 * 0.87 +
    // 1 * 0.13 = 0.13 per channel. The alpha of `below` is ignored, so it must be opaque.
    const double a = colour.alphaF();
    const auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(float(mix(colour.redF(), below.redF())),
                            float(mix(colour.greenF(), below.greenF())),
                            float(mix(colour.blueF(), below.blueF())));
}

// Relative luminance: each channel is made linear first and then weighted. The weights add up to
// 1, so black gives 0 and white gives 1.
double luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The front is blended first, since a translucent text colour has the contrast of what is actually
// seen. Black on white gives 1.05 / 0.05 = 21, equal colours give 1, and dividing the larger by
// the smaller makes light on dark count the same.
double contrast(const QColor& front, const QColor& back) {
    const double a = luminance(over(front, back)) + 0.05;
    const double b = luminance(back) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

using Pick = QColor AppTheme::*;

} // namespace

Q_DECLARE_METATYPE(Pick)

class TestThemeContrast : public QObject {
    Q_OBJECT

private slots:
    void pairs_data() {
        QTest::addColumn<bool>("dark");
        // The columns hold pointers to members, so a row names its two colours without a theme;
        // pairs() applies them to the theme it builds.
        QTest::addColumn<Pick>("front");
        QTest::addColumn<Pick>("back");
        QTest::addColumn<double>("minimum");
        constexpr double text = 4.5;
        constexpr double mark = 3.0;
        for (const bool dark : {false, true}) {
            // Starts a row with the dark column filled in; the caller streams front, back and
            // minimum in that order. The theme is part of the name, so the rows of the two passes
            // stay distinct.
            const auto row = [dark](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", dark ? "dark" : "light", name) << dark;
            };
            row("page text") << &AppTheme::foreground << &AppTheme::background << text;
            row("card text") << &AppTheme::onSurface << &AppTheme::container << text;
            row("secondary text on a card")
                << &AppTheme::onSurfaceVariant << &AppTheme::container << text;
            row("secondary text on the page")
                << &AppTheme::onSurfaceVariant << &AppTheme::background << text;
            row("error line on a card") << &AppTheme::error << &AppTheme::container << text;
            row("error line on the page") << &AppTheme::error << &AppTheme::background << text;
            row("text button on the page") << &AppTheme::primary << &AppTheme::background << text;
            row("text link on a card") << &AppTheme::primary << &AppTheme::container << text;
            row("filled button label") << &AppTheme::onPrimary << &AppTheme::primary << text;
            row("pressed filled button label")
                << &AppTheme::onPrimary << &AppTheme::pressedPrimary << text;
            // The page and card pairs occur above as text with the higher limit; the dialog pair
            // is the only one measured against surface.
            row("focus ring on the page") << &AppTheme::primary << &AppTheme::background << mark;
            row("focus ring on a card") << &AppTheme::primary << &AppTheme::container << mark;
            row("focus ring on a dialog") << &AppTheme::primary << &AppTheme::surface << mark;
        }
    }
    void pairs() {
        QFETCH(bool, dark);
        QFETCH(Pick, front);
        QFETCH(Pick, back);
        QFETCH(double, minimum);
        const AppTheme theme = dark ? buildDarkAppTheme() : buildLightAppTheme();
        const double ratio = contrast(theme.*front, theme.*back);
        // On failure the message shows the ratio and both colours, the front one with its alpha,
        // because that affects the result.
        QVERIFY2(ratio >= minimum,
                 qPrintable(QStringLiteral("%1:1 (%2 on %3)")
                                .arg(ratio, 0, 'f', 2)
                                .arg((theme.*front).name(QColor::HexArgb), (theme.*back).name())));
    }

    // The check itself: the old pressed fill (18 % of the label's colour) falls short in light.
    void oldPressedFillFails() {
        const AppTheme light = buildLightAppTheme();
        QColor tint = light.onPrimary;
        // White at 18 % over #006b5f gives about #2e867c, against which a white label reaches only
        // about 4.4:1.
        tint.setAlphaF(0.18f);
        QVERIFY(contrast(light.onPrimary, over(tint, light.primary)) < 4.5);
    }
};

QTEST_MAIN(TestThemeContrast)
#include "tst_theme_contrast.moc"

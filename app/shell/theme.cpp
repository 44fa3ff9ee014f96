/*
 * Builds the light and dark themes from a colour scheme in the app's resources and fixed palette
 * colours. buildTheme loads the roles for one brightness, replaces the surface, then looks up the
 * roles it needs by name and derives the pressed fill and the translucent borders from them. A
 * missing file or needed role throws instead of leaving an invalid colour in the theme.
 */
#include "shell/theme.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace zestrel {

namespace {

// The Material 3 tonal-spot scheme of seed 0xFF20C4B0, computed once by the reference colour
// utilities and embedded; Qt has no derivation of its own.
QHash<QString, QColor> derivedScheme(Brightness brightness) {
    QFile file(QStringLiteral(":/zestrel/theme_color_scheme.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the colour scheme is missing from the build");
    // Malformed JSON gives an empty object and so an empty scheme; the error then surfaces in
    // role.
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject roles =
        all.value(brightness == Brightness::Light ? u"light" : u"dark").toObject();
    QHash<QString, QColor> scheme;
    for (auto it = roles.begin(); it != roles.end(); ++it)
        scheme.insert(it.key(), QColor(it.value().toString()));
    return scheme;
}

QColor role(const QHash<QString, QColor>& scheme, const QString& name) {
    const QColor colour = scheme.value(name);
    // Catches both an absent name, for which value() returns an invalid colour, and a text QColor
    // could not parse.
    if (!colour.isValid())
        throw std::runtime_error("the colour scheme has no role " + name.toStdString());
    return colour;
}

QColor tinted(const QColor& base, const QColor& tint, double amount) {
    // An amount of 0 gives the base and 1 the tint: 0.2 moved towards 1.0 by 0.12 becomes 0.296.
    // Alpha is not mixed; the result is opaque.
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(mix(base.redF(), tint.redF())),
                            float(mix(base.greenF(), tint.greenF())),
                            float(mix(base.blueF(), tint.blueF())));
}

QColor withOpacity(QColor colour, double opacity) {
    // Replaces the alpha instead of scaling it, on a copy, so the caller's colour stays as it was.
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

AppTheme buildTheme(Brightness brightness, QColor foreground, QColor pageBackground, QColor surface,
                    QColor containerFill) {
    AppTheme theme;
    theme.brightness = brightness;
    theme.scheme = derivedScheme(brightness);
    // Overwrites the derived role, so a lookup by name agrees with theme.surface.
    theme.scheme.insert(QStringLiteral("surface"), surface);
    theme.foreground = foreground;
    theme.background = pageBackground;
    theme.surface = surface;
    theme.container = containerFill;
    theme.primary = role(theme.scheme, QStringLiteral("primary"));
    theme.onPrimary = role(theme.scheme, QStringLiteral("onPrimary"));
    // Needs primary and onPrimary from the two lines above.
    theme.pressedPrimary = tinted(theme.primary, theme.onPrimary, filledPressTint);
    theme.error = role(theme.scheme, QStringLiteral("error"));
    theme.onSurface = role(theme.scheme, QStringLiteral("onSurface"));
    theme.onSurfaceVariant = role(theme.scheme, QStringLiteral("onSurfaceVariant"));
    theme.outline = role(theme.scheme, QStringLiteral("outline"));
    theme.cardBorder = withOpacity(theme.outline, 0.15);
    theme.outlinedButtonBorder = withOpacity(theme.outline, 0.40);
    theme.divider = withOpacity(theme.outline, 0.15);
    return theme;
}

// The literals are 0xAARRGGBB, and fromRgba keeps the alpha that QColor's QRgb constructor would
// drop: 0xDE is 222, and 222 / 255 is about 0.87.
AppTheme buildLightAppTheme() {
    // Black at 87 % opacity.
    return buildTheme(Brightness::Light, QColor::fromRgba(0xDE000000), QColor::fromRgba(0xFFF6FAFA),
                      QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFE9F2F1));
}

AppTheme buildDarkAppTheme() {
    return buildTheme(Brightness::Dark, QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFF0D1416),
                      QColor::fromRgba(0xFF16201F), QColor::fromRgba(0xFF1C2A29));
}

} // namespace zestrel

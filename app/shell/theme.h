#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

enum class Brightness { Light, Dark };

// One complete variant of the app's look: the colour scheme derived from the teal seed (with
// its surface replaced) and the app's own palette. The component sizes, equal in both
// variants, live with the QML Theme.
struct AppTheme {
    Q_GADGET
    QML_VALUE_TYPE(appTheme)
    Q_PROPERTY(bool dark READ isDark CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor container MEMBER container CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor pressedPrimary MEMBER pressedPrimary CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
    Q_PROPERTY(QColor cardBorder MEMBER cardBorder CONSTANT)
    Q_PROPERTY(QColor outlinedButtonBorder MEMBER outlinedButtonBorder CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)

public:
    Brightness brightness = Brightness::Dark;
    QColor foreground;
    QColor background; // page background: window and title bar
    QColor surface;
    QColor container; // fill of cards, text fields, dialogs and notices
    QColor primary;
    QColor onPrimary;
    QColor pressedPrimary; // a filled button held down: primary tinted with onPrimary
    QColor error;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor cardBorder;           // outline at 15 %
    QColor outlinedButtonBorder; // outline at 40 %
    QColor divider;              // outline at 15 %
    // Every role of the derived scheme by name ("primaryContainer", …), surface replaced.
    QHash<QString, QColor> scheme;

    bool isDark() const { return brightness == Brightness::Dark; }
    bool operator==(const AppTheme&) const = default;
};

// How far a pressed filled button's fill moves towards its label's colour: little enough that
// the label keeps its contrast.
inline constexpr double filledPressTint = 0.12;

// Throws std::runtime_error when the embedded scheme lacks a role (a broken build).
AppTheme buildTheme(Brightness brightness, QColor foreground, QColor pageBackground, QColor surface,
                    QColor containerFill);
AppTheme buildLightAppTheme();
AppTheme buildDarkAppTheme();

} // namespace zestrel

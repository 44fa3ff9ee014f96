/*
 * Shows a title and a message in place of a screen, with a way back to "/".
 */
#include "shell/home_placeholder_screen.h"

namespace zestrel {

// The context is copied, not moved, because location() is read in the same call and the order of
// arguments is unspecified.
PlaceholderScreen::PlaceholderScreen(ScreenContext context, QObject* parent)
    : PlaceholderScreen(context, QStringLiteral("Demnächst verfügbar"), context.location(),
                        parent) {}

PlaceholderScreen::PlaceholderScreen(ScreenContext context, QString title, QString message,
                                     QObject* parent)
    : Screen(std::move(context), parent)
    , title_(std::move(title))
    , message_(std::move(message)) {}

void PlaceholderScreen::goHome() {
    go(QStringLiteral("/"));
}

} // namespace zestrel

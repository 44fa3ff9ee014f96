#include "shell/home_placeholder_screen.h"

#include "core/providers.h"

namespace zestrel {

HomePlaceholderScreen::HomePlaceholderScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

void HomePlaceholderScreen::signOut() {
    runBusy({QStringLiteral("Fehler: "), {}, true}, [this] { return runSignOut(); });
}

QCoro::Task<void> HomePlaceholderScreen::runSignOut() {
    const AuthRepository repository = container().read(authRepositoryProvider);
    co_await repository.signOut();
}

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

#include "core/home_placeholder_screen.h"

#include "core/app_scope.h"
#include "core/error_text.h"
#include "core/providers.h"

#include <QPointer>

namespace zestrel {

HomePlaceholderScreen::HomePlaceholderScreen(QObject* parent)
    : QObject(parent) {}

void HomePlaceholderScreen::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void HomePlaceholderScreen::signOut() {
    if (busy_)
        return;
    runSignOut();
}

QCoro::Task<void> HomePlaceholderScreen::runSignOut() {
    QPointer<HomePlaceholderScreen> self(this);
    const AuthRepository repository = appContainer().read(authRepositoryProvider);
    setBusy(true);
    QString failure;
    // Named, not a temporary of the co_await: g++ 12 may destroy those twice when it throws.
    auto signingOut = repository.signOut();
    try {
        co_await std::move(signingOut);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // The signed-out event usually replaces this page before the request is even done.
    if (!failure.isEmpty() && hasAppScope())
        uiService().showNotice(QStringLiteral("Fehler: ") + failure);
    if (self)
        setBusy(false);
}

} // namespace zestrel

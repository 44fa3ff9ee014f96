/*
 * Asks the screen saver service for an inhibition and later returns the cookie it answered with.
 * inhibit() and unInhibit() record the latest wish in a shared State, and the asynchronous answer
 * is checked against that wish when it arrives. The pending callback shares ownership of State, so
 * it can finish after the inhibitor is destroyed.
 */
#include "services/screen_saver_inhibitor.h"

#include <optional>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zestrel::services {

struct ScreenSaverInhibitor::State {
    explicit State(QDBusConnection connection)
        : bus(std::move(connection)) {}

    QDBusConnection bus;
    // The latest wish, which can differ from what the service has been told while asking is true.
    bool wanted = false;
    bool asking = false;
    std::optional<uint> cookie;

    QDBusMessage call(const char* method) const {
        return QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                              QLatin1String(service), QLatin1String(method));
    }

    void sendUnInhibit() {
        QDBusMessage message = call("UnInhibit");
        message << *cookie;
        // Cleared at once, so that a second unInhibit() finds no cookie and sends nothing.
        cookie.reset();
        bus.asyncCall(message);
    }
};

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus)
    : state_(std::make_shared<State>(std::move(bus))) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    unInhibit();
}

void ScreenSaverInhibitor::inhibit() {
    state_->wanted = true;
    // A request under way or a cookie in hand already serves the wish. Inhibit, unInhibit, inhibit
    // before the answer thus sends one Inhibit and keeps its cookie.
    if (state_->asking || state_->cookie || !state_->bus.isConnected())
        return;
    QDBusMessage message = state_->call("Inhibit");
    const QString application = QCoreApplication::applicationName();
    message << (application.isEmpty() ? QStringLiteral("Zestrel") : application)
            << QStringLiteral("Kochmodus ist geöffnet");
    state_->asking = true;
    auto* watcher = new QDBusPendingCallWatcher(state_->bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = state_](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // Reset before the error check, so that after a failure the next
                         // inhibit() asks again.
                         state->asking = false;
                         const QDBusPendingReply<uint> reply = *finished;
                         // No such service, or it refused: the screen behaves as it would.
                         if (reply.isError())
                             return;
                         state->cookie = reply.value();
                         if (!state->wanted)
                             state->sendUnInhibit();
                     });
}

void ScreenSaverInhibitor::unInhibit() {
    state_->wanted = false;
    if (state_->cookie)
        state_->sendUnInhibit();
}

} // namespace zestrel::services

#pragma once

#include "router/router.h"
#include "state/provider_container.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QString>

namespace zestrel {

inline const QString appStartLocation = QStringLiteral("/");

// Signals whenever the sign-in state or the active family changes, so the router applies its
// access rule again. Subscribing starts computing both cells: the active family is being
// determined from the moment the router exists.
class RouterRefreshNotifier : public QObject {
    Q_OBJECT

public:
    explicit RouterRefreshNotifier(state::ProviderContainer& container, QObject* parent = nullptr);

signals:
    void changed();

private:
    void signalFromEventLoop();

    state::WeakContainer container_;
    state::ProviderSubscription authState_;
    state::ProviderSubscription activeFamily_;
};

// A router over `routes` with the app's access rule (signed in = the backend client has a
// session now; the active family as `container` holds it, without waiting), refreshed by a
// RouterRefreshNotifier, starting at "/". The rule asks `container` as long as it exists; the
// router does not keep it alive.
std::shared_ptr<Router> makeAppRouter(state::ProviderContainer& container,
                                      const QList<Route>& routes);

} // namespace zestrel

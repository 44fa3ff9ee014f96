#pragma once

#include "router/router.h"
#include "state/provider_container.h"
#include "state/providers.h"

#include <memory>
#include <QObject>

namespace zestrel {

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
    state::ProviderSubscription authState_;
    state::ProviderSubscription activeFamily_;
};

// The application's router over `container`: every route of the app, the access rule (signed
// in = the backend client has a session now; the active family as the container holds it,
// without waiting), refreshed by a RouterRefreshNotifier, starting at "/".
std::shared_ptr<Router> makeAppRouter(state::ProviderContainer& container);

// The app's one router, created on first use and never rebuilt. Screens navigate with
// appContainer().read(routerProvider)->go("/signup").
extern const state::Provider<std::shared_ptr<Router>> routerProvider;

} // namespace zestrel

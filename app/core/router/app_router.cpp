#include "core/router/app_router.h"

#include "core/providers.h"
#include "core/router/access_rule.h"
#include "core/supabase_client.h"

namespace zestrel {

namespace {

ActiveFamilyState activeFamilyIn(state::ProviderContainer& container) {
    const auto family = container.read(currentFamilyIdProvider);
    // A recomputation still holding the old family counts as loading.
    if (family.isLoading())
        return ActiveFamilyState::loading();
    if (family.hasError())
        return ActiveFamilyState::failure();
    if (const auto& id = family.value())
        return ActiveFamilyState::family(*id);
    return ActiveFamilyState::absent();
}

// The client's session at this moment, the one source of who is signed in.
bool signedIn(state::ProviderContainer& container) {
    return signedInUserId(*container.read(supabaseClientProvider)).has_value();
}

} // namespace

RouterRefreshNotifier::RouterRefreshNotifier(state::ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , container_(container) {
    authState_ =
        container.listen(authStateProvider, [this](const state::AsyncValue<supabase::AuthState>&) {
            signalFromEventLoop();
        });
    activeFamily_ = container.listen(
        currentFamilyIdProvider,
        [this](const state::AsyncValue<std::optional<QString>>&) { signalFromEventLoop(); });
}

// Not from inside the change, and only once the container has worked off what the change set
// going: by then every cell that depends on the new sign-in state is computing again, so the
// rule sees the active family as loading instead of the one of the previous user.
void RouterRefreshNotifier::signalFromEventLoop() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (state::ProviderContainer* container = container_.get())
                container->flush();
            emit changed();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<Router> makeAppRouter(state::ProviderContainer& container,
                                      const QList<Route>& routes) {
    // The notifier starts both cells before the router asks its rule for the first time.
    auto notifier = std::make_unique<RouterRefreshNotifier>(container);
    const state::WeakContainer weak(container);
    auto router = std::make_shared<Router>(routes, appStartLocation,
                                           makeAccessRule(
                                               [weak] {
                                                   state::ProviderContainer* live = weak.get();
                                                   return live && signedIn(*live);
                                               },
                                               [weak] {
                                                   state::ProviderContainer* live = weak.get();
                                                   return live ? activeFamilyIn(*live)
                                                               : ActiveFamilyState::loading();
                                               }));
    notifier->setParent(router.get());
    router->refreshOn(notifier.release(), &RouterRefreshNotifier::changed);
    return router;
}

} // namespace zestrel

#include "core/router/router_provider.h"

#include "core/providers.h"
#include "core/router/access_rule.h"
#include "core/router/app_routes.h"
#include "core/supabase_client.h"

#include <QPointer>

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

// The client's session at this moment, not the latest auth event: an event may lag behind it.
bool signedIn() {
    return isSupabaseInitialized() && core::supabase().auth().currentSession().has_value();
}

} // namespace

RouterRefreshNotifier::RouterRefreshNotifier(state::ProviderContainer& container, QObject* parent)
    : QObject(parent) {
    // Signalled from the event loop, not from inside the change: by then every cell that
    // depends on the new auth state knows it is out of date, so the rule sees a family that
    // is about to be computed again as loading instead of the one of the previous user.
    authState_ =
        container.listen(authStateProvider, [this](const state::AsyncValue<supabase::AuthState>&) {
            QMetaObject::invokeMethod(this, &RouterRefreshNotifier::changed, Qt::QueuedConnection);
        });
    activeFamily_ = container.listen(
        currentFamilyIdProvider, [this](const state::AsyncValue<std::optional<QString>>&) {
            QMetaObject::invokeMethod(this, &RouterRefreshNotifier::changed, Qt::QueuedConnection);
        });
}

std::shared_ptr<Router> makeAppRouter(state::ProviderContainer& container) {
    // The notifier starts both cells before the router asks its rule for the first time.
    auto notifier = std::make_unique<RouterRefreshNotifier>(container);
    auto router = std::make_shared<Router>(
        appRoutes(), appStartLocation,
        makeAccessRule(signedIn, [&container] { return activeFamilyIn(container); }));
    notifier->setParent(router.get());
    router->refreshOn(notifier.release(), &RouterRefreshNotifier::changed);
    return router;
}

const state::Provider<std::shared_ptr<Router>> routerProvider{
    "routerProvider", [](state::Ref ref) {
        auto router = makeAppRouter(ref.container());
        // The container ends every computation while all its cells still exist, but drops the
        // router later: the notifier's subscriptions must close now.
        QPointer<Router> guard(router.get());
        ref.onDispose([guard] {
            if (guard)
                qDeleteAll(guard->findChildren<RouterRefreshNotifier*>(QString(),
                                                                       Qt::FindDirectChildrenOnly));
        });
        return router;
    }};

} // namespace zestrel

/*
 * Wires session, memberships and active family into a chain of providers. An auth event makes
 * selectedUserIdProvider look at the client's session again; a changed user id rebuilds the
 * membership list and the active family, and the owner flag follows from the latter.
 * switchActiveFamily() enters this chain from the side: it stores the choice and then invalidates
 * the active family.
 */
#include "core/providers.h"

#include "core/supabase_client.h"

namespace zestrel {

using state::Lifetime;
using state::Ref;
using state::StreamRef;
using supabase::AuthState;

std::optional<QString> signedInUserId(const supabase::SupabaseClient& client) {
    if (const auto user = client.auth().currentUser())
        return user->id;
    return std::nullopt;
}

const state::Provider<AuthRepository> authRepositoryProvider{
    "authRepositoryProvider",
    [](Ref ref) { return AuthRepository(*ref.watch(supabaseClientProvider)); }};

const state::Provider<FamilyRepository> familyRepositoryProvider{
    "familyRepositoryProvider",
    [](Ref ref) { return FamilyRepository(*ref.watch(supabaseClientProvider)); }};

const state::Provider<PhotoRepository> photoRepositoryProvider{
    "photoRepositoryProvider",
    [](Ref ref) { return PhotoRepository(*ref.watch(supabaseClientProvider)); }};

const state::Provider<std::shared_ptr<Preferences>> preferencesProvider{
    "preferencesProvider", [](Ref) { return std::make_shared<Preferences>(); }};

const state::StreamProvider<AuthState> authStateProvider{
    "authStateProvider", [](StreamRef<AuthState> ref) -> QCoro::Task<void> {
        const AuthRepository repository = ref.watch(authRepositoryProvider);
        // Held by the dispose callback, because this coroutine returns at once while the events
        // keep coming.
        auto subscription = std::make_shared<supabase::AuthSubscription>(
            repository.authStateChanges([ref](const AuthState& state) { ref.emitValue(state); }));
        ref.onDispose([subscription] { subscription->unsubscribe(); });
        co_return;
    }};

const state::Provider<std::optional<QString>> selectedUserIdProvider{
    "selectedUserIdProvider", [](Ref ref) {
        // The event only says when to look again; the client's session says who it is, so the
        // answer never lags behind the session the requests go out with.
        ref.watch(authStateProvider);
        return signedInUserId(*ref.watch(supabaseClientProvider));
    }};

const state::FutureProvider<QList<FamilyMembership>> userFamiliesProvider{
    "userFamiliesProvider", [](Ref ref) -> QCoro::Task<QList<FamilyMembership>> {
        const auto userId = ref.watch(selectedUserIdProvider);
        const FamilyRepository repository = ref.watch(familyRepositoryProvider);
        // Signed out means an empty list without a request to the backend.
        if (!userId)
            co_return QList<FamilyMembership>{};
        co_return co_await repository.getMyFamilies();
    }};

const state::FutureProvider<std::optional<QString>> currentFamilyIdProvider{
    "currentFamilyIdProvider", [](Ref ref) -> QCoro::Task<std::optional<QString>> {
        const auto userId = ref.watch(selectedUserIdProvider);
        if (!userId)
            co_return std::nullopt;
        // Read, not watched: writing a key does not replace the Preferences object, so no rebuild
        // would come from it. switchActiveFamily() therefore invalidates this provider itself.
        const auto preferences = ref.read(preferencesProvider);
        const QList<FamilyMembership> families = co_await ref.watchFuture(userFamiliesProvider);
        if (families.isEmpty())
            co_return std::nullopt;
        // A stored family the user has left is ignored but kept.
        const auto stored = preferences->string(activeFamilyPreferenceKey(*userId));
        // With memberships C, B, A a stored B gives B; a stored D matches none and gives C, the
        // first.
        if (stored) {
            for (const auto& membership : families)
                if (membership.familyId() == *stored)
                    co_return stored;
        }
        co_return families.first().familyId();
    }};

const state::FutureProvider<bool> isFamilyOwnerProvider{
    "isFamilyOwnerProvider",
    [](Ref ref) -> QCoro::Task<bool> {
        const FamilyRepository repository = ref.watch(familyRepositoryProvider);
        const auto familyId = co_await ref.watchFuture(currentFamilyIdProvider);
        if (!familyId)
            co_return false;
        // Asked from the backend on each rebuild; a role other than "owner" gives false.
        const auto role = co_await repository.getMyRole(*familyId);
        co_return role == QStringLiteral("owner");
    },
    Lifetime::AutoDispose};

// The user id is part of the key, so accounts sharing one device keep separate choices: user 42
// gets "active_family_id_42".
QString activeFamilyPreferenceKey(const QString& userId) {
    return QStringLiteral("active_family_id_") + userId;
}

QCoro::Task<void> switchActiveFamily(state::WeakContainer container, QString familyId) {
    // This bare pointer is good only until the next suspension, since the container may go while
    // the coroutine waits.
    state::ProviderContainer* live = container.get();
    if (!live)
        co_return;
    const auto userId = signedInUserId(*live->read(supabaseClientProvider));
    if (!userId)
        co_return;
    const auto preferences = live->read(preferencesProvider);
    auto storing = preferences->setString(activeFamilyPreferenceKey(*userId), familyId);
    // The write has to be finished before the invalidation, because the rebuilt provider reads the
    // stored value. If it fails, the exception leaves here and the family is not switched.
    co_await std::move(storing);
    if ((live = container.get()))
        live->invalidate(currentFamilyIdProvider);
}

} // namespace zestrel

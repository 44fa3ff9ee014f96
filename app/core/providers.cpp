#include "core/providers.h"

#include "core/supabase_client.h"

namespace zestrel {

using state::AsyncValue;
using state::Lifetime;
using state::Ref;
using state::StreamRef;
using supabase::AuthState;

namespace {

std::optional<QString> currentUserId() {
    if (const auto user = core::supabase().auth().currentUser())
        return user->id;
    return std::nullopt;
}

} // namespace

const state::Provider<AuthRepository> authRepositoryProvider{"authRepositoryProvider",
                                                             [](Ref) { return AuthRepository(); }};

const state::Provider<FamilyRepository> familyRepositoryProvider{
    "familyRepositoryProvider", [](Ref) { return FamilyRepository(); }};

const state::Provider<PhotoRepository> photoRepositoryProvider{
    "photoRepositoryProvider", [](Ref) { return PhotoRepository(); }};

const state::Provider<std::shared_ptr<Preferences>> preferencesProvider{
    "preferencesProvider", [](Ref) { return std::make_shared<Preferences>(); }};

const state::StreamProvider<AuthState> authStateProvider{
    "authStateProvider", [](StreamRef<AuthState> ref) -> QCoro::Task<void> {
        const AuthRepository repository = ref.watch(authRepositoryProvider);
        auto subscription = std::make_shared<supabase::AuthSubscription>(
            repository.authStateChanges([ref](const AuthState& state) { ref.emitValue(state); }));
        ref.onDispose([subscription] { subscription->unsubscribe(); });
        co_return;
    }};

const state::Selector<state::StreamProvider<AuthState>, std::optional<QString>> selectedUserId =
    authStateProvider.select([](const AsyncValue<AuthState>& state) -> std::optional<QString> {
        // A reloading or failed state still carries the last event.
        if (const AuthState* latest = state.valueOrNull()) {
            if (!latest->session)
                return std::nullopt;
            return latest->session->user.id;
        }
        // Before the first event arrives: the session the client has already loaded, which
        // that event will carry. So the event itself changes nothing for a stored sign-in.
        return currentUserId();
    });

const state::FutureProvider<QList<FamilyMembership>> userFamiliesProvider{
    "userFamiliesProvider", [](Ref ref) -> QCoro::Task<QList<FamilyMembership>> {
        const auto userId = ref.watch(selectedUserId);
        const FamilyRepository repository = ref.watch(familyRepositoryProvider);
        // Without an id the client's own session decides: the events may lag behind it.
        if (!userId && !core::supabase().auth().currentSession())
            co_return QList<FamilyMembership>{};
        co_return co_await repository.getMyFamilies();
    }};

const state::FutureProvider<std::optional<QString>> currentFamilyIdProvider{
    "currentFamilyIdProvider", [](Ref ref) -> QCoro::Task<std::optional<QString>> {
        auto userId = ref.watch(selectedUserId);
        if (!userId)
            userId = currentUserId();
        if (!userId)
            co_return std::nullopt;
        const auto preferences = ref.read(preferencesProvider);
        const QList<FamilyMembership> families = co_await ref.watchFuture(userFamiliesProvider);
        if (families.isEmpty())
            co_return std::nullopt;
        // A stored family the user has left is ignored but kept.
        const auto stored = preferences->string(activeFamilyPreferenceKey(*userId));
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
        const auto role = co_await repository.getMyRole(*familyId);
        co_return role == QStringLiteral("owner");
    },
    Lifetime::AutoDispose};

QString activeFamilyPreferenceKey(const QString& userId) {
    return QStringLiteral("active_family_id_") + userId;
}

QCoro::Task<void> switchActiveFamily(state::ProviderContainer& container, QString familyId) {
    const auto userId = currentUserId();
    if (!userId)
        co_return;
    const auto preferences = container.read(preferencesProvider);
    co_await preferences->setString(activeFamilyPreferenceKey(*userId), familyId);
    container.invalidate(currentFamilyIdProvider);
}

} // namespace zestrel

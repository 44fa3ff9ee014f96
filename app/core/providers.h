#pragma once

#include "core/preferences.h"
#include "data/models/family_membership.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/family_repository.h"
#include "data/repositories/photo_repository.h"
#include "state/providers.h"
#include "supabase/auth_client.h"
#include "supabase/supabase_client.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace zestrel {

// Repositories: one each for the whole run, made with the run's backend client
// (supabaseClientProvider).
extern const state::Provider<AuthRepository> authRepositoryProvider;
extern const state::Provider<FamilyRepository> familyRepositoryProvider;
extern const state::Provider<PhotoRepository> photoRepositoryProvider;

// The user's preference store.
extern const state::Provider<std::shared_ptr<Preferences>> preferencesProvider;

// The backend client's auth state events; a new watcher starts from the latest one.
extern const state::StreamProvider<supabase::AuthState> authStateProvider;

// The id of the signed-in user, absent without a session. The backend client's session is the
// one source of who is signed in: this cell reads it at start and again after every auth event.
// Watchers are rebuilt only when the id changes, so token refreshes leave them alone.
extern const state::Provider<std::optional<QString>> selectedUserIdProvider;

// The user of the client's session at this moment, absent when signed out.
std::optional<QString> signedInUserId(const supabase::SupabaseClient& client);

// The signed-in user's memberships, most recently joined first.
extern const state::FutureProvider<QList<FamilyMembership>> userFamiliesProvider;
// The active family: the stored choice if the user still belongs to it, else the most recently
// joined family; absent without user or memberships.
extern const state::FutureProvider<std::optional<QString>> currentFamilyIdProvider;
// Whether the user owns the active family.
extern const state::FutureProvider<bool> isFamilyOwnerProvider;

// The preference key of a user's active family.
QString activeFamilyPreferenceKey(const QString& userId);

// Makes `familyId` the current user's active family and remembers it for this user. Does
// nothing without a signed-in user, or once the container is gone. A caller that changed the
// memberships invalidates userFamiliesProvider first.
QCoro::Task<void> switchActiveFamily(state::WeakContainer container, QString familyId);

} // namespace zestrel

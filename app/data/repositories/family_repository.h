#pragma once

#include "data/models/family.h"
#include "data/models/family_member.h"
#include "data/models/family_membership.h"

#include <optional>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// Families and memberships. One request per operation; the current user is taken from the
// backend client at the moment of the call. Catches nothing: backend failures and format
// errors reach the caller.
class FamilyRepository {
public:
    explicit FamilyRepository(supabase::SupabaseClient& client)
        : client_(&client) {}

    // The current user's memberships, most recently joined first; empty without a user.
    QCoro::Task<QList<FamilyMembership>> getMyFamilies() const;
    QCoro::Task<Family> getFamily(QString familyId) const;
    // Most recently joined first.
    QCoro::Task<QList<FamilyMember>> getFamilyMembers(QString familyId) const;
    // Nothing without a user or without a membership in that family.
    QCoro::Task<std::optional<QString>> getMyRole(QString familyId) const;
    // The id of the new family, founded with the current user as its owner.
    QCoro::Task<QString> createFamily(QString name) const;
    // The id of the family joined; an unknown code fails.
    QCoro::Task<QString> joinFamilyByCode(QString code) const;
    // Deleting a membership that no longer exists is not an error.
    QCoro::Task<void> removeMember(QString familyId, QString userId) const;

private:
    supabase::SupabaseClient& client() const { return *client_; }

    supabase::SupabaseClient* client_;
};

} // namespace zestrel

/*
 * Runs the family queries and procedures against the backend and turns their answers into records,
 * ids or a role. Queries about the user's own memberships first take the id from the current
 * session and skip the request when there is none. Answers of an unexpected shape throw
 * FormatError, and errors from the client pass through to the awaiting caller.
 */
#include "data/repositories/family_repository.h"

#include "data/models/row_list.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>

namespace zestrel {

namespace {

// Copies the id out of the session, so the result does not depend on the user object staying
// alive.
std::optional<QString> currentUserId(supabase::SupabaseClient& client) {
    if (const auto user = client.auth().currentUser())
        return user->id;
    return std::nullopt;
}

// Procedures that answer with an id must answer with text; anything else means the backend
// does not do what the app relies on.
QString idResult(const Json& result, const QString& procedure) {
    // A null answer is rejected too, with a message such as "create_family: expected the id as
    // text, got a value of type null".
    if (!result.is_string())
        throw FormatError(procedure.toStdString() +
                          ": expected the id as text, got a value of type " + result.type_name());
    return QString::fromStdString(result.get<std::string>());
}

} // namespace

QCoro::Task<QList<FamilyMembership>> FamilyRepository::getMyFamilies() const {
    auto& backend = client();
    const auto userId = currentUserId(backend);
    // Without a signed-in user the answer is an empty list, not an error, and nothing is sent.
    if (!userId)
        co_return QList<FamilyMembership>{};
    Json rows = co_await backend.from(QStringLiteral("family_members"))
                    .select(QStringLiteral("family_id, role, families(name)"))
                    .eq(QStringLiteral("user_id"), *userId)
                    .order(QStringLiteral("joined_at"), false, false)
                    .execute();
    // The move selects the overload that releases each row once it is read; rows is therefore not
    // const, unlike the single-row results in this class.
    co_return fromJsonList<FamilyMembership>(std::move(rows));
}

QCoro::Task<Family> FamilyRepository::getFamily(QString familyId) const {
    // The query asks for a single row, so the answer is read as one object and not as a list.
    const Json row = co_await client()
                         .from(QStringLiteral("families"))
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("id"), familyId)
                         .single()
                         .execute();
    co_return Family::fromJson(row);
}

QCoro::Task<QList<FamilyMember>> FamilyRepository::getFamilyMembers(QString familyId) const {
    Json rows = co_await client()
                    .from(QStringLiteral("family_members"))
                    .select(QStringLiteral("user_id, role, joined_at, profiles(display_name)"))
                    .eq(QStringLiteral("family_id"), familyId)
                    .order(QStringLiteral("joined_at"), false, false)
                    .execute();
    co_return fromJsonList<FamilyMember>(std::move(rows));
}

QCoro::Task<std::optional<QString>> FamilyRepository::getMyRole(QString familyId) const {
    auto& backend = client();
    const auto userId = currentUserId(backend);
    if (!userId)
        co_return std::nullopt;
    const Json row = co_await backend.from(QStringLiteral("family_members"))
                         .select(QStringLiteral("role"))
                         .eq(QStringLiteral("family_id"), familyId)
                         .eq(QStringLiteral("user_id"), *userId)
                         .maybeSingle()
                         .execute();
    // maybeSingle answers null when no row matches, which here means that the user is not a member
    // of this family. The caller sees the same empty result as when nobody is signed in.
    if (row.is_null())
        co_return std::nullopt;
    const auto role = row.find("role");
    // A membership row without a textual role is an error, not a missing membership, so it throws
    // instead of returning nothing. The end test must come first, because the iterator may not be
    // dereferenced there.
    if (role == row.end() || !role->is_string())
        throw FormatError("family_members.role: expected text");
    co_return QString::fromStdString(role->get<std::string>());
}

QCoro::Task<QString> FamilyRepository::createFamily(QString name) const {
    // Held in a variable so that the call and a possible error message name the same procedure.
    const QString procedure = QStringLiteral("create_family");
    Json params = Json::object();
    params["family_name"] = name.toStdString();
    const Json result = co_await client().rpc(procedure, std::move(params)).execute();
    co_return idResult(result, procedure);
}

QCoro::Task<QString> FamilyRepository::joinFamilyByCode(QString code) const {
    const QString procedure = QStringLiteral("join_family_by_code");
    // The key has to match the procedure's parameter name, as family_name does in createFamily.
    Json params = Json::object();
    params["code"] = code.toStdString();
    const Json result = co_await client().rpc(procedure, std::move(params)).execute();
    co_return idResult(result, procedure);
}

QCoro::Task<void> FamilyRepository::removeMember(QString familyId, QString userId) const {
    // Both filters are needed to pick out one membership: the family alone would match all its
    // members, the user alone that user's memberships in every family.
    co_await client()
        .from(QStringLiteral("family_members"))
        .remove()
        .eq(QStringLiteral("family_id"), familyId)
        .eq(QStringLiteral("user_id"), userId)
        .execute();
}

} // namespace zestrel

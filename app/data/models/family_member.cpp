/*
 * Builds a member record from a backend row that carries the member's profile as a nested object.
 */
#include "data/models/family_member.h"

#include "data/models/row_reader.h"

namespace zestrel {

FamilyMember::FamilyMember(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

FamilyMember FamilyMember::fromJson(const RowValue& row) {
    const RowReader r(row, "FamilyMember");
    std::optional<QString> displayName;
    // Without a profile the display name stays empty and the member is still read; a profile
    // lacking the name has the same result.
    if (const auto profile = r.optionalObject("profiles"))
        displayName = RowReader(*profile, "FamilyMember.profiles").optionalString("display_name");
    return FamilyMember({
        .userId = r.string("user_id"),
        .role = r.string("role"),
        .displayName = std::move(displayName),
        .joinedAt = r.instant("joined_at"),
    });
}

} // namespace zestrel

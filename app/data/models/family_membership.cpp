/*
 * Builds the membership record from a backend row, taking the family's name from the nested
 * object, and answers whether the role is that of the owner.
 */
#include "data/models/family_membership.h"

#include "data/models/row_reader.h"

namespace zestrel {

FamilyMembership::FamilyMembership(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

namespace {

QString readFamilyName(const RowReader& row) {
    // Unlike a member's profile, the embedded family is required. The call to fail must not
    // return, since the dereference after it needs a value.
    const auto family = row.optionalObject("families");
    if (!family)
        row.fail("families", "must hold the embedded family, got null or nothing");
    return RowReader(*family, "FamilyMembership.families").string("name");
}

} // namespace

FamilyMembership FamilyMembership::fromJson(const RowValue& row) {
    const RowReader r(row, "FamilyMembership");
    return FamilyMembership({
        .familyId = r.string("family_id"),
        .familyName = readFamilyName(r),
        .role = r.string("role"),
    });
}

bool FamilyMembership::isOwner() const {
    return f_->role == QLatin1String("owner");
}

} // namespace zestrel

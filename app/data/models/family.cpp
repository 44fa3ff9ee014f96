/*
 * Builds a family record from a backend row, reading each column through a RowReader and moving
 * the values into shared constant storage; only the creator is optional.
 */
#include "data/models/family.h"

#include "data/models/row_reader.h"

namespace zestrel {

Family::Family(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

Family Family::fromJson(const RowValue& row) {
    const RowReader r(row, "Family");
    return Family({
        .id = r.string("id"),
        .name = r.string("name"),
        .inviteCode = r.string("invite_code"),
        .createdBy = r.optionalString("created_by"),
        .createdAt = r.instant("created_at"),
    });
}

} // namespace zestrel

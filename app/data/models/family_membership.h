#pragma once

#include "data/models/json.h"

#include <memory>
#include <QString>

namespace zestrel {

// The signed-in user's membership in one family: a "family_members" row with the family
// embedded under "families".
class FamilyMembership {
public:
    struct Fields {
        QString familyId{};
        QString familyName{};
        QString role{};
    };

    explicit FamilyMembership(Fields fields);

    static FamilyMembership fromJson(const RowValue& row);

    const QString& familyId() const { return f_->familyId; }
    const QString& familyName() const { return f_->familyName; }
    const QString& role() const { return f_->role; }
    // Exact, case-sensitive: "Owner" is not an owner.
    bool isOwner() const;

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel

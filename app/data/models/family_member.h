#pragma once

#include "data/models/json.h"

#include <memory>
#include <optional>
#include <QDateTime>
#include <QString>

namespace zestrel {

// A member of a family as listed for its administration: a "family_members" row with the
// member's profile embedded under "profiles".
class FamilyMember {
public:
    struct Fields {
        QString userId{};
        QString role{};
        std::optional<QString> displayName{};
        QDateTime joinedAt{};
    };

    explicit FamilyMember(Fields fields);

    static FamilyMember fromJson(const RowValue& row);

    const QString& userId() const { return f_->userId; }
    // "owner" marks the family's owner; anything else is a plain member.
    const QString& role() const { return f_->role; }
    const std::optional<QString>& displayName() const { return f_->displayName; }
    const QDateTime& joinedAt() const { return f_->joinedAt; }

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel

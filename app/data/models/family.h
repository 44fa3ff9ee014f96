#pragma once

#include "data/models/json.h"

#include <memory>
#include <optional>
#include <QDateTime>
#include <QString>

namespace zestrel {

// A family group, row of the backend table "families".
class Family {
public:
    struct Fields {
        QString id{};
        QString name{};
        QString inviteCode{};
        std::optional<QString> createdBy{};
        QDateTime createdAt{};
    };

    explicit Family(Fields fields);

    static Family fromJson(const RowValue& row);

    const QString& id() const { return f_->id; }
    const QString& name() const { return f_->name; }
    const QString& inviteCode() const { return f_->inviteCode; }
    const std::optional<QString>& createdBy() const { return f_->createdBy; }
    const QDateTime& createdAt() const { return f_->createdAt; }

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel

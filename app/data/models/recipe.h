#pragma once

#include "data/models/ingredient.h"
#include "data/models/json.h"

#include <memory>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel {

// One recipe of a family, as stored in the backend table "recipes". Ingredient amounts are
// written for `servings` portions; nutrition values are per portion.
class Recipe {
public:
    // Defaults everywhere, so that designated initialisers may leave out any field.
    struct Fields {
        QString id{};
        QString familyId{};
        QString title{};
        QList<Ingredient> ingredients{};
        QStringList steps{};
        std::optional<QString> photoPath{};
        QStringList categories{};
        qint64 servings = 4;
        std::optional<qint64> caloriesKcal{};
        std::optional<qint64> proteinG{};
        std::optional<qint64> carbsG{};
        std::optional<qint64> fatG{};
        std::optional<qint64> prepTimeMinutes{};
        std::optional<QString> createdBy{};
        QDateTime createdAt{};
        QDateTime updatedAt{};
    };

    explicit Recipe(Fields fields);

    static Recipe fromJson(const RowValue& row);
    // The insert (and, with "id" added by the caller, update) body. Absent optionals are sent
    // as explicit nulls so that an update clears the column; id and timestamps are the
    // backend's to assign.
    Json toInsertJson() const;

    const QString& id() const { return f_->id; }
    const QString& familyId() const { return f_->familyId; }
    const QString& title() const { return f_->title; }
    const QList<Ingredient>& ingredients() const { return f_->ingredients; }
    const QStringList& steps() const { return f_->steps; }
    const std::optional<QString>& photoPath() const { return f_->photoPath; }
    const QStringList& categories() const { return f_->categories; }
    qint64 servings() const { return f_->servings; }
    std::optional<qint64> caloriesKcal() const { return f_->caloriesKcal; }
    std::optional<qint64> proteinG() const { return f_->proteinG; }
    std::optional<qint64> carbsG() const { return f_->carbsG; }
    std::optional<qint64> fatG() const { return f_->fatG; }
    std::optional<qint64> prepTimeMinutes() const { return f_->prepTimeMinutes; }
    const std::optional<QString>& createdBy() const { return f_->createdBy; }
    const QDateTime& createdAt() const { return f_->createdAt; }
    const QDateTime& updatedAt() const { return f_->updatedAt; }

    // Whether both are copies of one record, and so alike in every field.
    bool sharesFieldsWith(const Recipe& other) const { return f_ == other.f_; }

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel

#pragma once

#include "data/models/json.h"

#include <QString>

namespace zestrel {

// One ingredient line of a recipe: a name and a free-text amount such as "200 g".
class Ingredient {
public:
    Ingredient(QString name, QString amount);

    // Lenient: "name" and "amount" may each be a string, null or missing (read as "").
    static Ingredient fromJson(const RowValue& object);
    // {"name": …, "amount": …}, both keys always present.
    Json toJson() const;

    const QString& name() const { return name_; }
    const QString& amount() const { return amount_; }

private:
    QString name_;
    QString amount_;
};

} // namespace zestrel

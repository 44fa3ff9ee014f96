#pragma once

#include "data/models/recipe.h"

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>

namespace zestrel::fixture {

// One recipe of the fixture family, with what the backend keeps elsewhere: whether it is a
// favourite of the family's owner, and which painted photo it has.
struct FixtureRecipe {
    Recipe recipe;
    // A motif of paintedPhoto(), or none.
    std::optional<QString> photo;
    bool favorite = false;
};

struct FixtureFamily {
    QString name;
    // In the order of the file.
    QList<FixtureRecipe> recipes;
};

// The family of data/familie_sonnenschein.json. Each recipe is read as a backend row is
// (Recipe::fromJson), with the given family id, a made-up id and the time of reading; the
// photo path stays empty. Throws std::runtime_error when the file is missing or malformed.
FixtureFamily loadFixtureFamily(const QString& familyId = QStringLiteral("fixture-family"));

// A made-up photo of a dish, painted the same way each time, as JPEG bytes of 1200 x 900:
// "suppe", "kuchen", "pasta" or "salat". Throws std::invalid_argument for another motif.
QByteArray paintedPhoto(const QString& motif);

} // namespace zestrel::fixture

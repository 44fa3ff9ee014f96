/*
 * Completes each recipe of the JSON file to a full backend row, so that Recipe::fromJson can read
 * it like any other. Photo and favourite mark are taken out on the way and kept beside the recipe.
 */
#include "fixture_family.h"

#include "data/models/row_value.h"

#include <nlohmann/json.hpp>
#include <QDateTime>
#include <QFile>
#include <stdexcept>

namespace zestrel::fixture {

FixtureFamily loadFixtureFamily(const QString& familyId) {
    QFile file(QStringLiteral(ZESTREL_FIXTURE_FAMILY));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.fileName().toStdString());
    const Json document = Json::parse(file.readAll().toStdString());
    FixtureFamily family;
    family.name = QString::fromStdString(document.at("family").get<std::string>());
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    int number = 0;
    for (Json row : document.at("recipes")) {
        std::optional<QString> photo;
        if (row.contains("photo") && row["photo"].is_string())
            photo = QString::fromStdString(row["photo"].get<std::string>());
        const bool favorite = row.value("favorite", false);
        // `row` is a copy of the array's element, so erasing and adding keys leaves `document`
        // unchanged.
        row.erase("photo");
        row.erase("favorite");
        // Counted from 1 in file order: the first recipe is always fixture-recipe-1.
        row["id"] = "fixture-recipe-" + std::to_string(++number);
        row["family_id"] = familyId.toStdString();
        row["created_at"] = now;
        row["updated_at"] = now;
        family.recipes.append({Recipe::fromJson(row), photo, favorite});
    }
    return family;
}

} // namespace zestrel::fixture

#pragma once

#include "data/models/recipe.h"

#include <optional>
#include <QByteArray>

namespace zestrel {

// The navigation payload with which the web import opens "/recipe/new": the draft recipe that
// pre-fills the form, and the photo's bytes, absent when no photo could be fetched. Any other
// payload, or none, gives an empty form.
struct RecipeDraftExtra {
    Recipe draft;
    std::optional<QByteArray> photoBytes;
};

} // namespace zestrel

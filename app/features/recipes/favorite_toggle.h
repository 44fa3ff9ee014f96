#pragma once

#include "state/provider_container.h"

#include <optional>
#include <QCoroTask>
#include <QString>

namespace zestrel {

// Adds the recipe to the user's favourites, or removes it when `isFavorite`, and refreshes
// favoriteIdsProvider. Gives the notice for a failure ("Fehler: …"), nothing on success.
QCoro::Task<std::optional<QString>> toggleFavorite(state::WeakContainer container, QString recipeId,
                                                   bool isFavorite);

} // namespace zestrel

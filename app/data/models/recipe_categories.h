#pragma once

#include <QStringList>

namespace zestrel {

// The eight categories the form offers, the import picks from and the list filters by,
// in display order. A recipe may still carry other strings; matching is exact.
const QStringList& recipeCategories();

} // namespace zestrel

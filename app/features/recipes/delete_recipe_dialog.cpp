#include "features/recipes/delete_recipe_dialog.h"

namespace zestrel {

QCoro::Task<bool> showDeleteRecipeDialog(UiService& ui, QString title) {
    co_return co_await ui.confirm(
        {.title = QStringLiteral("Rezept löschen?"),
         .message = QStringLiteral("Möchtest du \"") + title +
                    QStringLiteral("\" wirklich unwiderruflich löschen?"),
         .confirmLabel = QStringLiteral("Löschen"),
         .cancelLabel = QStringLiteral("Abbrechen")});
}

} // namespace zestrel

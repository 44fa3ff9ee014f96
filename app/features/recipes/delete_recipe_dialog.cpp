/*
 * Asks for confirmation before a recipe is deleted and passes the answer on; the deletion itself
 * is left to the caller.
 */
#include "features/recipes/delete_recipe_dialog.h"

namespace zestrel {

// The dialog service is held by reference and must outlive the wait, while the title is the
// coroutine's own copy.
QCoro::Task<bool> showDeleteRecipeDialog(UiService& ui, QString title) {
    // A named dialog: GCC 12 destroys a braced temporary inside co_await twice.
    ConfirmDialog dialog{.title = QStringLiteral("Rezept löschen?"),
                         .message = QStringLiteral("Möchtest du \"") + title +
                                    QStringLiteral("\" wirklich unwiderruflich löschen?"),
                         .confirmLabel = QStringLiteral("Löschen"),
                         .cancelLabel = QStringLiteral("Abbrechen"),
                         .destructive = true};
    const bool answer = co_await ui.confirm(std::move(dialog));
    co_return answer;
}

} // namespace zestrel

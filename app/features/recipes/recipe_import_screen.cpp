/*
 * Turns the entered address into a recipe draft and hands it to the form through the navigation
 * payload. startImport() passes a trimmed copy to runImport(), which finds the active family,
 * fetches the draft and pushes the form.
 */
#include "features/recipes/recipe_import_screen.h"

#include "core/providers.h"
#include "core/recipe_import/recipe_import.h"
#include "core/recipe_import/web_client_provider.h"
#include "features/recipes/recipe_draft_extra.h"

#include <QPointer>

namespace zestrel {

RecipeImportScreen::RecipeImportScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

void RecipeImportScreen::setAddress(const QString& address) {
    if (address_ == address)
        return;
    address_ = address;
    emit addressChanged();
}

void RecipeImportScreen::startImport() {
    const QString address = address_.trimmed();
    if (address.isEmpty())
        return;
    // The error line is the failure's own text: a RecipeImportException's message alone.
    runBusy({QString()}, [this, address] { return runImport(address); });
}

void RecipeImportScreen::leave() {
    pop();
}

QCoro::Task<void> RecipeImportScreen::runImport(QString address) {
    QPointer<RecipeImportScreen> self(this);
    state::ProviderContainer& live = container();
    const auto web = live.read(webClientProvider);
    const std::optional<QString> familyId = co_await live.future(currentFamilyIdProvider);
    // The draft is built for a family, so without one the import ends before importRecipeDraft()
    // is called.
    if (!familyId)
        throw std::runtime_error("Keine Familie gefunden");
    RecipeImportDraft draft = co_await importRecipeDraft(web, std::move(address), *familyId);
    // If the screen was closed during the import, the finished draft is dropped instead of opening
    // a form the user no longer expects.
    if (self)
        push(QStringLiteral("/recipe/new"),
             RecipeDraftExtra{std::move(draft.recipe), std::move(draft.photo)});
}

} // namespace zestrel

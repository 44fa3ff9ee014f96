/*
 * Feeds the list model from shoppingListProvider and turns the view's actions into repository
 * calls. The actions do not edit the rows themselves: an added item shows up once add() has
 * invalidated the provider, and the other changes go through runListChange() with that same
 * provider. changing_ holds back a second change to the same item and clearing_ a second clearing,
 * while different items can change side by side.
 */
#include "features/shopping_list/shopping_list_screen.h"

#include "core/list_change.h"
#include "core/planning_providers.h"
#include "core/providers.h"
#include "features/shopping_list/shopping_list_text.h"

namespace zestrel {

namespace {

// The active family now, or nothing (no family, or not known yet).
std::optional<QString> activeFamily(state::ProviderContainer& container) {
    const auto id = container.read(currentFamilyIdProvider);
    const std::optional<QString>* value = id.valueOrNull();
    return value ? *value : std::nullopt;
}

} // namespace

ShoppingListScreen::ShoppingListScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {
    list_.start(container(), shoppingListProvider,
                [this](const state::AsyncValue<QList<ShoppingListItem>>& value) {
                    // Without a value the old rows go first, so none stay beside a loading or
                    // error state.
                    if (!value.hasValue())
                        items_.setRows({});
                    items_.setState(value);
                });
}

void ShoppingListScreen::setNewItemText(const QString& text) {
    if (newItemText_ == text)
        return;
    newItemText_ = text;
    emit newItemTextChanged();
}

void ShoppingListScreen::addItem() {
    const std::optional<QString> text = zestrel::newItemText(newItemText_);
    if (!text)
        return;
    runBusy({.prefix = QStringLiteral("Fehler: "), .asNotice = true},
            [this, text = *text] { return add(text); });
}

QCoro::Task<void> ShoppingListScreen::add(QString text) {
    // The guard and the weak container are taken before the first suspension: the screen or its
    // container may be gone when the repository answers.
    QPointer<ShoppingListScreen> self(this);
    const state::WeakContainer weak = context().weakContainer();
    state::ProviderContainer& c = container();
    const std::optional<QString> family = activeFamily(c);
    if (!family)
        co_return;
    const ShoppingListRepository repository = c.read(shoppingListRepositoryProvider);
    co_await repository.addItem(*family, text);
    // Text typed while the item was on its way stays.
    if (self && self->newItemText_.trimmed() == text)
        self->setNewItemText({});
    // Needs only the container, so the list is refreshed even if the screen has closed meanwhile.
    if (state::ProviderContainer* live = weak.get())
        live->invalidate(shoppingListProvider);
}

void ShoppingListScreen::setChecked(const QString& itemId, bool checked) {
    // Checked before the repository is called, because a QCoro task starts running when it is
    // created, not when it is awaited.
    if (changing_.contains(itemId))
        return;
    const ShoppingListRepository repository = container().read(shoppingListRepositoryProvider);
    changeItem(itemId, repository.setChecked(itemId, checked));
}

void ShoppingListScreen::deleteItem(const QString& itemId) {
    if (changing_.contains(itemId))
        return;
    const ShoppingListRepository repository = container().read(shoppingListRepositoryProvider);
    changeItem(itemId, repository.deleteItem(itemId));
}

void ShoppingListScreen::clearChecked() {
    if (clearing_)
        return;
    const std::optional<QString> family = activeFamily(container());
    if (!family)
        return;
    // Set only after the family check; set earlier, the return without a family would leave
    // clearing locked.
    clearing_ = true;
    const ShoppingListRepository repository = container().read(shoppingListRepositoryProvider);
    // The lambda captures nothing on purpose: parameters move into the coroutine's frame, while
    // captures would die with the temporary lambda after the first suspension.
    [](QPointer<ShoppingListScreen> self, state::WeakContainer c,
       QCoro::Task<void> change) -> QCoro::Task<void> {
        co_await runListChange(self.data(), std::move(c), shoppingListProvider, std::move(change));
        if (self)
            self->clearing_ = false;
    }(this, context().weakContainer(), repository.clearChecked(*family));
}

void ShoppingListScreen::retry() {
    container().invalidate(shoppingListProvider);
}

void ShoppingListScreen::changeItem(const QString& itemId, QCoro::Task<void> change) {
    // Marked before the coroutine starts: it may finish without suspending, and its remove() would
    // then come before the insert and leave the item locked.
    changing_.insert(itemId);
    finishItemChange(itemId, std::move(change));
}

QCoro::Task<void> ShoppingListScreen::finishItemChange(QString itemId, QCoro::Task<void> change) {
    QPointer<ShoppingListScreen> self(this);
    co_await runListChange(self.data(), context().weakContainer(), shoppingListProvider,
                           std::move(change));
    if (self)
        changing_.remove(itemId);
}

} // namespace zestrel

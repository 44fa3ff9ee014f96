/*
 * Loads one family's members and recipe count for display and removes members after a
 * confirmation. Construction starts a coroutine that waits for the family id, stores it and runs
 * the first load; until then loading and removing do nothing. A removal ends in the same load,
 * whose fresh list shows whether the member is really gone. Since the screen can be destroyed
 * during any wait, the coroutines hold a QPointer to it and test that before touching members
 * again.
 */
#include "features/admin/admin_screen.h"

#include "core/error_text.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/ui_service.h"

#include <QPointer>
#include <QVariantMap>

namespace zestrel {

AdminScreen::AdminScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {
    awaitFamily();
}

QCoro::Task<void> AdminScreen::awaitFamily() {
    QPointer<AdminScreen> self(this);
    std::optional<QString> familyId;
    try {
        familyId = co_await container().future(currentFamilyIdProvider);
    } catch (const std::exception&) {
        // No family known: the body stays empty.
    }
    // A failed lookup and a missing family both end here, so familyId_ stays unset and hasFamily()
    // false.
    if (!self || !familyId)
        co_return;
    familyId_ = familyId;
    emit familyChanged();
    co_await reload();
}

void AdminScreen::load() {
    if (familyId_)
        reload();
}

QCoro::Task<void> AdminScreen::reload() {
    QPointer<AdminScreen> self(this);
    loading_ = true;
    emit bodyChanged();
    // Copied into the coroutine, like the repositories below: the second request starts after a
    // wait, with no check yet that the screen still exists.
    const QString familyId = *familyId_;
    try {
        state::ProviderContainer& c = container();
        const FamilyRepository families = c.read(familyRepositoryProvider);
        const RecipeRepository recipes = c.read(recipeRepositoryProvider);
        const QList<FamilyMember> members = co_await families.getFamilyMembers(familyId);
        const QList<Recipe> familyRecipes = co_await recipes.fetchRecipes(familyId);
        if (!self)
            co_return;
        // Reached only when both requests have succeeded, so members and recipe count change
        // together and a failure leaves the earlier pair intact.
        members_.clear();
        for (const FamilyMember& member : members) {
            // Every role other than "owner" is shown as "Mitglied".
            const bool owner = member.role() == QLatin1String("owner");
            members_.append(
                QVariantMap{{QStringLiteral("userId"), member.userId()},
                            {QStringLiteral("name"),
                             member.displayName().value_or(QStringLiteral("Unbekannt"))},
                            {QStringLiteral("hasName"), member.displayName().has_value()},
                            {QStringLiteral("role"),
                             owner ? QStringLiteral("Admin") : QStringLiteral("Mitglied")},
                            {QStringLiteral("owner"), owner}});
        }
        recipeCount_ = static_cast<int>(familyRecipes.size());
        loadError_.clear();
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        loadError_ = QStringLiteral("Fehler beim Laden: ") + zestrel::errorText(error);
    }
    if (!self)
        co_return;
    loading_ = false;
    emit bodyChanged();
}

bool AdminScreen::listed(const QString& userId) const {
    for (const QVariant& member : members_)
        if (member.toMap().value(QStringLiteral("userId")).toString() == userId)
            return true;
    return false;
}

void AdminScreen::removeMember(const QString& userId) {
    if (!familyId_ || removing_)
        return;
    // Stays in use when the id is not listed or the member has no name; hasName keeps the
    // placeholder "Unbekannt" out of the dialog.
    QString name = QStringLiteral("Dieses Mitglied");
    for (const QVariant& member : members_) {
        const QVariantMap fields = member.toMap();
        if (fields.value(QStringLiteral("userId")).toString() == userId &&
            fields.value(QStringLiteral("hasName")).toBool())
            name = fields.value(QStringLiteral("name")).toString();
    }
    // Set before the dialog opens, so a second call is ignored while the question or the removal
    // is pending. Each path through remove() that still finds the screen resets it.
    removing_ = true;
    remove(userId, name);
}

// Takes its texts by value because the caller's references may end at the first wait.
QCoro::Task<void> AdminScreen::remove(QString userId, QString name) {
    QPointer<AdminScreen> self(this);
    const std::shared_ptr<UiService> ui = this->ui();
    ConfirmDialog dialog;
    dialog.title = QStringLiteral("Mitglied entfernen?");
    dialog.message = name + QStringLiteral(" verliert den Zugriff auf die Familie. Bereits "
                                           "angelegte Rezepte bleiben erhalten.");
    dialog.confirmLabel = QStringLiteral("Entfernen");
    dialog.cancelLabel = QStringLiteral("Abbrechen");
    dialog.destructive = true;
    // Without a UI service nobody can be asked, which counts as a no.
    const bool yes = ui && co_await ui->confirm(dialog);
    if (!self)
        co_return;
    if (!yes) {
        removing_ = false;
        co_return;
    }
    try {
        co_await container().read(familyRepositoryProvider).removeMember(*familyId_, userId);
        if (!self)
            co_return;
        // A failed load is reported through loadError_, not thrown; the old list would then still
        // name the member, hence the test for an empty error below.
        co_await reload();
        // The backend's rules may leave the row in place without an error.
        if (self && loadError_.isEmpty() && listed(userId) && ui)
            ui->showNotice(name == QStringLiteral("Dieses Mitglied")
                               ? QStringLiteral("Das Mitglied wurde nicht entfernt.")
                               : name + QStringLiteral(" wurde nicht entfernt."));
    } catch (const std::exception& error) {
        if (self && ui)
            ui->showNotice(QStringLiteral("Fehler: ") + zestrel::errorText(error));
    }
    if (self)
        self->removing_ = false;
}

} // namespace zestrel

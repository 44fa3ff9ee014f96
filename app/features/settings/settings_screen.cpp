/*
 * Keeps a settings page in step with the theme, family and ownership providers and runs its longer
 * actions: leaving a family, exporting recipes as PDF and signing out. A change of the active
 * family or of the membership list leads to followFamilies(), which rebuilds the rows and decides
 * whether an invite code is loaded. Each of the three actions has a flag that its public method
 * sets before starting the coroutine, so a second tap does not start it twice. The coroutines can
 * outlive the screen, so they hold the services they need themselves and touch members only after
 * checking self.
 */
#include "features/settings/settings_screen.h"

#include "core/app_version.h"
#include "core/error_text.h"
#include "core/pdf_export/recipe_book_export.h"
#include "core/platform_services.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/supabase_client.h"
#include "core/theme_mode_provider.h"
#include "core/ui_service.h"

#include <algorithm>
#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QVariantMap>

namespace zestrel {

namespace {

// Every role other than "owner" reads as an ordinary member, an empty or unknown one included.
QString roleDisplay(const QString& role) {
    return role == QLatin1String("owner") ? QStringLiteral("Admin") : QStringLiteral("Mitglied");
}

// The family's recipes as the cache holds them now: the first answer of its live query.
QCoro::Task<QList<Recipe>> cachedRecipesOnce(std::shared_ptr<AppDatabase> database,
                                             QString familyId) {
    // Shared because both callbacks and settle hold the promise, and a QPromise cannot be copied.
    auto promise = std::make_shared<QPromise<QList<Recipe>>>();
    QFuture<QList<Recipe>> future = promise->future();
    promise->start();
    // A live query can answer more than once. The first list or error finishes the promise;
    // whatever comes later is dropped here.
    auto settle = [promise](auto&& fill) {
        if (promise->future().isFinished())
            return;
        fill();
        promise->finish();
    };
    // Kept as a local so that the query lives in the coroutine frame until the co_await below has
    // its answer. An error set on the promise is thrown there, to the caller.
    sqlite::LiveQuery query = database->watchRecipesForFamily(
        std::move(familyId),
        [settle, promise](QList<Recipe> list) {
            settle([&] { promise->addResult(std::move(list)); });
        },
        [settle, promise](std::exception_ptr error) {
            settle([&] { promise->setException(error); });
        });
    co_return co_await future;
}

} // namespace

SettingsScreen::SettingsScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {
    state::ProviderContainer& c = container();
    const QString version = c.read(appVersionProvider);
    if (!version.isEmpty())
        versionText_ = QStringLiteral("Zestrel v") + version;

    themeSubscription_ = c.listen(
        themeModeProvider,
        [this](ThemeMode mode) {
            themeMode_ = static_cast<int>(mode);
            emit themeModeChanged();
        },
        true);
    ownerSubscription_ = c.listen(
        isFamilyOwnerProvider,
        [this](const state::AsyncValue<bool>& owner) {
            // Loading or failed: no button in its place.
            const bool show = owner.isData() && owner.value();
            if (show != showAdmin_) {
                showAdmin_ = show;
                emit showAdminChanged();
            }
        },
        true);
    activeSubscription_ = c.listen(
        currentFamilyIdProvider,
        [this](const state::AsyncValue<std::optional<QString>>& active) {
            // While it is computed again, the previous family still counts.
            if (!active.isData())
                return;
            // Stored before the call, because followFamilies() compares the rows with it. No
            // active family becomes an empty string.
            activeFamilyId_ = active.value().value_or(QString());
            followFamilies();
        },
        true);
    // The value passed in is ignored: followFamilies() reads the provider itself, as it also runs
    // from the listener above, which has no membership list.
    familiesSubscription_ = c.listen(
        userFamiliesProvider, [this](const auto&) { followFamilies(); }, true);
}

void SettingsScreen::followFamilies() {
    const state::AsyncValue<QList<FamilyMembership>> state = container().read(userFamiliesProvider);
    familiesLoading_ = state.isLoading() && !state.hasValue();
    familiesError_ = state.isSettled() && state.hasError()
                         ? QStringLiteral("Fehler: ") + zestrel::errorText(state.error())
                         : QString();
    families_.clear();
    // With an error on show the rows are dropped even if the state still holds an older list, so
    // error text and rows do not appear together.
    const QList<FamilyMembership> memberships =
        familiesError_.isEmpty() ? state.valueOr({}) : QList<FamilyMembership>();
    // Points into memberships, so that list must stay unchanged until the last use of active.
    const FamilyMembership* active = nullptr;
    for (const FamilyMembership& membership : memberships) {
        const bool isActive = membership.familyId() == activeFamilyId_;
        if (isActive)
            active = &membership;
        families_.append(QVariantMap{{QStringLiteral("familyId"), membership.familyId()},
                                     {QStringLiteral("name"), membership.familyName()},
                                     {QStringLiteral("role"), roleDisplay(membership.role())},
                                     {QStringLiteral("active"), isActive}});
    }
    // Must come before the fallback to the first row below: only the family that really is active
    // can be left. For an owner the name stays empty, which leaveFamily() takes as nothing to
    // leave.
    leavableFamily_ = active && !active->isOwner() ? active->familyName() : QString();
    emit familiesChanged();

    // The invite code is the owner's; when the active id matches no row, the first row decides.
    if (!active && !memberships.isEmpty())
        active = &memberships.first();
    ++inviteRequest_; // an answer still on its way is for an older state
    // All three conditions count: without an active id no code is loaded, even if the first row
    // belongs to an owner.
    if (activeFamilyId_.isEmpty() || !active || !active->isOwner()) {
        setInvite({}, {});
        return;
    }
    loadInvite(activeFamilyId_);
}

QCoro::Task<void> SettingsScreen::loadInvite(QString familyId) {
    QPointer<SettingsScreen> self(this);
    // Remembers which request this is. If followFamilies() runs again during the wait, the counter
    // moves on, say from 4 to 5, and the answer to request 4 is dropped below.
    const int request = inviteRequest_;
    // Cleared before the wait, so the code of the previous family is not on show while the next
    // one loads, nor after a failure.
    setInvite({}, {});
    try {
        const Family family =
            co_await container().read(familyRepositoryProvider).getFamily(familyId);
        // self has to be tested first, since inviteRequest_ is a member of the screen.
        if (!self || request != inviteRequest_)
            co_return;
        setInvite(QStringLiteral("Einladungscode für \"%1\":").arg(family.name()),
                  family.inviteCode());
    } catch (const std::exception&) {
        // The block stays empty; the switcher itself still works.
    }
}

void SettingsScreen::setInvite(QString heading, QString code) {
    // Clearing what is already empty emits nothing, which happens whenever followFamilies() runs
    // for a family without a code.
    if (heading == inviteHeading_ && code == inviteCode_)
        return;
    inviteHeading_ = std::move(heading);
    inviteCode_ = std::move(code);
    emit inviteChanged();
}

void SettingsScreen::switchFamily(const QString& familyId) {
    // activeFamilyId_ is not set here; it changes only through the listener on
    // currentFamilyIdProvider.
    switchActiveFamily(context().weakContainer(), familyId);
}

void SettingsScreen::setThemeMode(int mode) {
    // Guards the cast below: the page passes a plain int, and values such as -1 or 3 are ignored.
    // themeMode_ itself follows through the listener.
    if (mode < 0 || mode > 2)
        return;
    container().notifier(themeModeProvider).setThemeMode(static_cast<ThemeMode>(mode));
}

void SettingsScreen::createFamily() {
    push(QStringLiteral("/family/create"));
}

void SettingsScreen::joinFamily() {
    push(QStringLiteral("/family/join"));
}

void SettingsScreen::openConverter() {
    push(QStringLiteral("/unit-converter"));
}

void SettingsScreen::openAdmin() {
    push(QStringLiteral("/admin"));
}

void SettingsScreen::copyInviteCode() {
    if (inviteCode_.isEmpty())
        return;
    container().read(clipboardProvider)->setText(inviteCode_);
    if (auto ui = this->ui())
        ui->showNotice(QStringLiteral("Einladungscode kopiert"));
}

void SettingsScreen::leaveFamily() {
    if (leaving_ || leavableFamily_.isEmpty() || activeFamilyId_.isEmpty())
        return;
    leaving_ = true;
    // Id and name go in as copies. followFamilies() may change both members while the dialog is
    // open, and the family removed must be the one named in the question.
    runLeave(activeFamilyId_, leavableFamily_);
}

QCoro::Task<void> SettingsScreen::runLeave(QString familyId, QString name) {
    QPointer<SettingsScreen> self(this);
    const std::shared_ptr<UiService> ui = this->ui();
    const state::WeakContainer weak = context().weakContainer();
    ConfirmDialog dialog;
    dialog.title = QStringLiteral("Familie verlassen?");
    dialog.message = QStringLiteral("Du verlässt \"%1\" und siehst ihre Rezepte, den Essensplan "
                                    "und die Einkaufsliste nicht mehr. Mit dem Einladungscode "
                                    "kannst du wieder beitreten.")
                         .arg(name);
    dialog.confirmLabel = QStringLiteral("Verlassen");
    dialog.cancelLabel = QStringLiteral("Abbrechen");
    dialog.destructive = true;
    // Without a UI service the answer is no, so no membership is removed unconfirmed.
    const bool yes = ui && co_await ui->confirm(dialog);
    // Looked up only after the dialog, because the container may have gone while it was open;
    // userId is then empty and the leave ends.
    state::ProviderContainer* live = weak.get();
    const auto userId = live ? signedInUserId(*live->read(supabaseClientProvider)) : std::nullopt;
    if (!yes || !userId) {
        if (self)
            self->leaving_ = false;
        co_return;
    }
    try {
        // From here on the leave runs to its end even if the screen is closed; the notice goes
        // through the ui held above.
        const FamilyRepository families = live->read(familyRepositoryProvider);
        co_await families.removeMember(familyId, *userId);
        // The rules may keep the row without an error: only the list says whether it is gone.
        const QList<FamilyMembership> left = co_await families.getMyFamilies();
        const bool stillMember = std::any_of(
            left.begin(), left.end(), [&](const auto& m) { return m.familyId() == familyId; });
        // The pointer from before the two awaits may be stale, so the container is looked up
        // again. The list is reloaded even if the membership remained.
        if ((live = weak.get()))
            live->invalidate(userFamiliesProvider);
        if (ui)
            ui->showNotice(stillMember
                               ? QStringLiteral("Du bist weiterhin Mitglied von \"%1\".").arg(name)
                               : QStringLiteral("Du hast \"%1\" verlassen.").arg(name));
    } catch (const std::exception& error) {
        if (ui)
            ui->showNotice(QStringLiteral("Fehler: ") + zestrel::errorText(error));
    }
    if (self)
        self->leaving_ = false;
}

void SettingsScreen::exportPdf() {
    if (exporting_)
        return;
    exporting_ = true;
    // Back to zero before the signal, or the page would start with the progress of the last
    // export.
    exportProgress_ = 0.0;
    emit exportChanged();
    runExport();
}

QCoro::Task<void> SettingsScreen::runExport() {
    QPointer<SettingsScreen> self(this);
    state::ProviderContainer& c = container();
    // Held here: the export uses them after the screen may be gone.
    const std::shared_ptr<UiService> ui = c.read(uiServiceProvider);
    const std::shared_ptr<services::FileChooser> chooser = c.read(fileChooserProvider);
    const RecipeRepository recipes = c.read(recipeRepositoryProvider);
    std::shared_ptr<AppDatabase> database;
    try {
        database = c.read(appDatabaseProvider);
    } catch (const std::logic_error&) {
        // A run without a cache exports from the backend only.
    }
    // Copied before the export starts, so switching families meanwhile does not change which
    // recipes are exported. An empty id is passed on as no id.
    std::optional<QString> familyId;
    if (!activeFamilyId_.isEmpty())
        familyId = activeFamilyId_;

    RecipeBookExportServices services;
    services.sources.fetchRecipes = [recipes](QString id) { return recipes.fetchRecipes(id); };
    if (database)
        services.sources.cachedRecipes = [database](QString id) {
            return cachedRecipesOnce(database, std::move(id));
        };
    // Plain pointers: the shared pointers above own both objects and stay in this frame until the
    // export has returned.
    services.ui = ui.get();
    services.chooser = chooser.get();
    services.progress = [self](int done, int total) {
        // The export may report after the screen has gone, and a total of 0 would divide by zero.
        if (!self || total <= 0)
            return;
        // The cast comes before the division: 3 of 12 gives 0.25, where whole numbers would give
        // 0.
        self->exportProgress_ = double(done) / total;
        emit self->exportChanged();
    };
    co_await exportRecipesAsPdf(familyId, std::move(services));
    if (self) {
        self->exporting_ = false;
        emit self->exportChanged();
    }
}

void SettingsScreen::signOut() {
    if (signingOut_)
        return;
    signingOut_ = true;
    runSignOut();
}

QCoro::Task<void> SettingsScreen::runSignOut() {
    QPointer<SettingsScreen> self(this);
    const std::shared_ptr<UiService> ui = this->ui();
    // Taken before the await, so nothing after it needs the container.
    const AuthRepository auth = container().read(authRepositoryProvider);
    try {
        co_await auth.signOut();
    } catch (const std::exception& error) {
        // The local session is gone and the router is at the sign-in already; only the server
        // did not hear of it.
        if (ui)
            ui->showNotice(QStringLiteral("Abgemeldet. Die Sitzung konnte auf dem Server nicht "
                                          "beendet werden: ") +
                           zestrel::errorText(error));
    }
    // Reached after a failure too, since the catch block does not return.
    if (self)
        self->signingOut_ = false;
}

} // namespace zestrel

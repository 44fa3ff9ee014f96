/*
 * Shows one recipe by id and derives the displayed texts from it whenever they are asked for.
 * Three provider subscriptions write the recipe, the favourite state and the owner flag, then emit
 * changed(), which also passes the recipe and the factor on to the two planning actions. Longer
 * actions are split in two: a plain method checks the conditions and sets a busy flag, and a
 * coroutine does the waiting. The screen can be destroyed while such a coroutine is suspended, so
 * these hold a QPointer to it and work on copies or on objects they hold themselves.
 */
#include "features/recipes/recipe_detail_screen.h"

#include "core/error_text.h"
#include "core/platform_services.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/supabase_client.h"
#include "core/ui_service.h"
#include "features/recipes/choice_sheet.h"
#include "features/recipes/delete_recipe_dialog.h"
#include "features/recipes/favorite_toggle.h"
#include "features/recipes/recipe_detail_lines.h"
#include "features/share_image/share_recipe_image.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>
#include <QUuid>

namespace zestrel {

namespace {

Q_LOGGING_CATEGORY(detailLog, "zestrel.recipes.detail")

// "photo" and the extension of the stored path's last segment, dot included.
QString copiedPhotoName(const QString& photoPath) {
    // Only the last segment is searched, so a dot in a folder name does not count: "a.b/img.x.png"
    // gives "img.x.png" with its last dot at 5, hence "photo.png"; "a.b/img" gives plain "photo".
    const QString last = photoPath.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return QStringLiteral("photo") + (dot < 0 ? QString() : last.mid(dot));
}

// Off the GUI thread. A plain function: GCC 12 destroys a by-value parameter captured by a
// lambda inside a coroutine twice.
QFuture<QByteArray> readFileBytes(const QString& path) {
    // The path is captured by value because the job can still run after this function has
    // returned. A file that cannot be opened gives the same empty array as an empty file, and
    // runCopy treats both as a failure.
    return QtConcurrent::run([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}

} // namespace

// The parameter `context` is moved into the base class first and hides the method of the same
// name, so the members are initialised through this->context().
RecipeDetailScreen::RecipeDetailScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent)
    , id_(this->context().param(QStringLiteral("id")))
    , photos_(new RecipePhotos(this->context().weakContainer(), this))
    , planAction_(new PlanRecipeAction(this->context().weakContainer(), this))
    , listAction_(new AddRecipeToListAction(this->context().weakContainer(), this)) {
    // The two planning buttons act on the recipe and the servings as shown.
    connect(this, &RecipeDetailScreen::changed, this, [this] {
        // Connected before the subscriptions below are made, so that none of their emissions is
        // missed. recipe_ can be empty here, for example after a load error.
        planAction_->setRecipe(recipe_);
        listAction_->setRecipe(recipe_);
        listAction_->setFactor(factor());
    });
    // Without a container nothing is subscribed, and loading() stays true because neither a recipe
    // nor an error arrives.
    state::ProviderContainer* c = this->context().container();
    if (!c)
        return;
    // The callbacks capture `this`. subscriptions_ is declared as the last member and is therefore
    // destroyed before the members that the callbacks write.
    subscriptions_.push_back(c->listen(
        recipeDetailProvider(id_),
        [this](const state::AsyncValue<Recipe>& state) {
            // A settled error wins even if the state still carries an earlier value. During a
            // reload a value that is present stays on screen, and a state with neither leaves both
            // members as they were.
            if (state.hasError() && !state.isLoading()) {
                // loaded() and the text getters depend on recipe_, so clearing it makes the error
                // replace the recipe. chosenServings_ is kept and applies again to the next recipe
                // that loads.
                recipe_.reset();
                loadError_ =
                    QStringLiteral("Fehler beim Laden: ") + zestrel::errorText(state.error());
            } else if (state.hasValue()) {
                recipe_ = state.value();
                loadError_.clear();
            }
            emit changed();
        },
        true));
    subscriptions_.push_back(c->listen(
        favoriteIdsProvider,
        [this](const state::AsyncValue<QSet<QString>>& ids) {
            // Without data the star counts as off. Only this callback writes favorite_; toggling
            // does not set it directly.
            favorite_ = ids.isData() && ids.value().contains(id_);
            emit changed();
        },
        true));
    subscriptions_.push_back(c->listen(
        isFamilyOwnerProvider,
        [this](const state::AsyncValue<bool>& owner) {
            // Without data the reader does not count as an owner, but mayEdit() can still allow
            // editing through the recipe's creator.
            isOwner_ = owner.isData() && owner.value();
            emit changed();
        },
        true));
}

RecipeDetailScreen::~RecipeDetailScreen() = default;

QString RecipeDetailScreen::title() const {
    return recipe_ ? recipe_->title() : QString();
}

QString RecipeDetailScreen::photoPath() const {
    return recipe_ ? recipe_->photoPath().value_or(QString()) : QString();
}

QString RecipeDetailScreen::categoriesText() const {
    return recipe_ ? recipe_->categories().join(QStringLiteral(", ")) : QString();
}

QString RecipeDetailScreen::prepTimeText() const {
    if (!recipe_ || !recipe_->prepTimeMinutes())
        return {};
    return QString::number(*recipe_->prepTimeMinutes()) + QStringLiteral(" Min.");
}

int RecipeDetailScreen::effectiveServings() const {
    // Once the reader has chosen, the choice wins over the recipe's own servings, also after a
    // reload has changed those.
    if (chosenServings_)
        return int(*chosenServings_);
    return recipe_ ? int(recipe_->servings()) : 0;
}

double RecipeDetailScreen::factor() const {
    // A recipe stored for 4 servings and shown for 6 gives 1.5, so 300 g become 450 g.
    return recipe_ ? servingsFactor(recipe_->servings(), effectiveServings()) : 1.0;
}

QStringList RecipeDetailScreen::ingredientLines() const {
    QStringList lines;
    if (!recipe_)
        return lines;
    const double f = factor();
    lines.reserve(recipe_->ingredients().size());
    for (const Ingredient& ingredient : recipe_->ingredients())
        lines << ingredientLine(ingredient, f);
    return lines;
}

QString RecipeDetailScreen::nutritionHeadingText() const {
    // The heading depends on the lines, so it does not stand above an empty block.
    if (nutritionLinesText().isEmpty())
        return {};
    return nutritionHeading(effectiveServings());
}

QStringList RecipeDetailScreen::nutritionLinesText() const {
    return recipe_ ? nutritionLines(*recipe_, factor()) : QStringList();
}

QStringList RecipeDetailScreen::stepLines() const {
    QStringList lines;
    if (!recipe_)
        return lines;
    for (qsizetype i = 0; i < recipe_->steps().size(); ++i)
        lines << QString::number(i + 1) + QStringLiteral(". ") + recipe_->steps()[i];
    return lines;
}

bool RecipeDetailScreen::mayEdit() const {
    if (!recipe_)
        return false;
    if (isOwner_)
        return true;
    state::ProviderContainer* c = context().container();
    // A recipe without a creator can be edited by an owner only.
    if (!c || !recipe_->createdBy())
        return false;
    const auto user = signedInUserId(*c->read(supabaseClientProvider));
    return user && *user == *recipe_->createdBy();
}

void RecipeDetailScreen::increaseServings() {
    if (!recipe_)
        return;
    // The first press turns the recipe's own number into an explicit choice: stored 4, chosen 5,
    // factor 1.25.
    chosenServings_ = effectiveServings() + 1;
    emit changed();
}

void RecipeDetailScreen::decreaseServings() {
    // canDecreaseServings() needs more than 1, so 1 is the lowest choice that can be reached here.
    if (!recipe_ || !canDecreaseServings())
        return;
    chosenServings_ = effectiveServings() - 1;
    emit changed();
}

void RecipeDetailScreen::toggleFavorite() {
    if (togglingFavorite_)
        return;
    togglingFavorite_ = true;
    // The state at the time of the press is passed by value, because the subscription may change
    // favorite_ while the coroutine waits.
    runToggleFavorite(favorite_);
}

QCoro::Task<void> RecipeDetailScreen::runToggleFavorite(bool favorite) {
    QPointer<RecipeDetailScreen> self(this);
    const std::optional<QString> failure =
        co_await zestrel::toggleFavorite(context().weakContainer(), id_, favorite);
    if (!self)
        co_return;
    togglingFavorite_ = false;
    if (failure)
        if (auto service = ui())
            service->showNotice(*failure);
}

void RecipeDetailScreen::startCookMode() {
    // canCook() includes the check for a loaded recipe, which makes dereferencing recipe_ valid.
    if (canCook())
        push(QStringLiteral("/recipe/") + id_ + QStringLiteral("/cook"), *recipe_);
}

namespace {

// A recipe photo's bytes from the local photo cache, fetched first when missing; read off the
// GUI thread.
QCoro::Task<QByteArray> cachedPhotoBytes(PhotoRepository photos, QString photoPath) {
    const QString file = co_await photos.getCachedPhotoFile(std::move(photoPath));
    // The lambda captures a local variable, not a parameter, and so stays clear of the GCC 12
    // problem described at readFileBytes.
    const QByteArray bytes = co_await QtConcurrent::run([file] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    });
    // A read failure and an empty file look alike here; both reach the awaiting caller as an
    // exception.
    if (bytes.isEmpty())
        throw std::runtime_error("Das Foto konnte nicht gelesen werden.");
    co_return bytes;
}

} // namespace

void RecipeDetailScreen::share(QQuickItem* page) {
    if (!recipe_ || sharing_)
        return;
    // Separate from actionRunning_, so sharing neither blocks nor waits for a delete or a copy.
    sharing_ = true;
    runShare(page);
}

QCoro::Task<void> RecipeDetailScreen::runShare(QPointer<QQuickItem> page) {
    QPointer<RecipeDetailScreen> self(this);
    // Everything needed from the container is read before the wait, and the reference is not used
    // after it.
    state::ProviderContainer& c = container();
    // Held here: the share outlives a screen that is closed meanwhile.
    const std::shared_ptr<UiService> ui = c.read(uiServiceProvider);
    const std::shared_ptr<services::ShareFacility> facility = c.read(shareFacilityProvider);
    const PhotoRepository photos = c.read(photoRepositoryProvider);
    RecipeShareActionServices services;
    // `services` holds raw pointers. The shared pointers above live in the coroutine frame and
    // keep both objects alive until shareRecipe has finished.
    services.ui = ui.get();
    services.image.share = facility.get();
    services.image.directory = QDir::tempPath();
    services.loadPhoto = [photos](QString photoPath) {
        return cachedPhotoBytes(photos, std::move(photoPath));
    };
    co_await shareRecipe(page, *recipe_, std::move(services));
    if (self)
        self->sharing_ = false;
}

void RecipeDetailScreen::edit() {
    if (mayEdit())
        push(QStringLiteral("/recipe/") + id_ + QStringLiteral("/edit"));
}

void RecipeDetailScreen::setActionRunning(bool running) {
    if (actionRunning_ == running)
        return;
    actionRunning_ = running;
    emit changed();
}

void RecipeDetailScreen::deleteRecipe() {
    if (actionRunning_ || !mayEdit())
        return;
    // Set before the coroutine starts, because that runs at once up to its first wait and may
    // already clear the flag, for example when there is no UI service. Set afterwards, the flag
    // would stay on.
    setActionRunning(true);
    // mayEdit() is false without a recipe, so recipe_ is filled here. The coroutine gets its own
    // copy, since a reload or an error can replace recipe_ while the dialog is open.
    runDelete(*recipe_);
}

QCoro::Task<void> RecipeDetailScreen::runDelete(Recipe recipe) {
    QPointer<RecipeDetailScreen> self(this);
    const state::WeakContainer container = context().weakContainer();
    const auto service = ui();
    if (!service) {
        setActionRunning(false);
        co_return;
    }
    const bool confirmed = co_await showDeleteRecipeDialog(*service, recipe.title());
    // While the dialog was open the screen or the container may have gone; either one cancels the
    // delete, even a confirmed one.
    if (!confirmed || !self || !container) {
        if (self)
            setActionRunning(false);
        co_return;
    }
    try {
        // Both are read before the backend call, as the container may be gone by the time it
        // returns.
        const RecipeRepository recipes = container.get()->read(recipeRepositoryProvider);
        const auto database = container.get()->read(appDatabaseProvider);
        co_await recipes.deleteRecipe(recipe.id());
        // Has its own try so that a std::exception from the cache does not reach the outer
        // handler, which would report a failure although the backend has already deleted the
        // recipe.
        try {
            co_await database->deleteRecipe(recipe.id());
        } catch (const std::exception& error) {
            // Gone in the backend: the delete event or the next sync clears the cache.
            qCWarning(detailLog) << "cache delete after a backend delete failed:" << error.what();
        }
    } catch (...) {
        service->showNotice(QStringLiteral("Fehler: ") +
                            zestrel::errorText(std::current_exception()));
        if (self)
            setActionRunning(false);
        co_return;
    }
    // The recipe is deleted by now; a reader who has closed the screen is not sent to the list.
    if (!self)
        co_return;
    setActionRunning(false);
    go(QStringLiteral("/"));
}

void RecipeDetailScreen::copyToOtherFamily() {
    // Stricter than mayEdit(): having created the recipe is not enough for copying.
    if (actionRunning_ || !recipe_ || !isOwner_)
        return;
    setActionRunning(true);
    runCopy(*recipe_);
}

QCoro::Task<void> RecipeDetailScreen::runCopy(Recipe recipe) {
    QPointer<RecipeDetailScreen> self(this);
    const state::WeakContainer container = context().weakContainer();
    // The notices go to the window even after the reader has left.
    const auto service = ui();
    // Capturing by reference works because the locals live in the coroutine frame. It checks
    // `self` itself and can therefore be called after the screen has gone.
    const auto finish = [&] {
        if (self)
            setActionRunning(false);
    };
    if (!service || !container) {
        finish();
        co_return;
    }
    QList<FamilyMembership> targets;
    try {
        const QList<FamilyMembership> memberships =
            co_await container.get()->future(userFamiliesProvider);
        // Compared with the family of the recipe itself, so the choice leaves out the one it
        // already belongs to.
        for (const FamilyMembership& membership : memberships)
            if (membership.familyId() != recipe.familyId())
                targets << membership;
    } catch (...) {
        service->showNotice(QStringLiteral("Kopieren fehlgeschlagen: ") +
                            zestrel::errorText(std::current_exception()));
        finish();
        co_return;
    }
    if (targets.isEmpty()) {
        service->showNotice(QStringLiteral("Du bist in keiner weiteren Familie."));
        finish();
        co_return;
    }
    if (!self)
        co_return;
    // Built in the order of `targets`, because the answer is an index that is applied to that list
    // below. Families with equal names thus stay distinct.
    QStringList names;
    for (const FamilyMembership& membership : targets)
        names << membership.familyName();
    QString heading = QStringLiteral("In welche Familie kopieren?");
    const std::optional<int> chosen =
        co_await askChoice(service, std::move(heading), std::move(names));
    // The last point at which closing the screen cancels the copy. From here on the work uses the
    // recipe parameter and locals, and runs to its end without the screen.
    if (!chosen || !self || !container) {
        finish();
        co_return;
    }
    const FamilyMembership target = targets[*chosen];
    try {
        state::ProviderContainer& live = *container.get();
        const RecipeRepository recipes = live.read(recipeRepositoryProvider);
        const PhotoRepository photos = live.read(photoRepositoryProvider);
        const auto client = live.read(supabaseClientProvider);
        // Created here because the photo upload needs the new recipe's id before the recipe
        // exists.
        const QString copyId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::optional<QString> photoPath;
        // The photo is uploaded anew for the target family, so the copy does not point to the
        // source's photo. It comes before createRecipe: if a photo step fails, no recipe is
        // created.
        if (recipe.photoPath()) {
            const QString file = co_await photos.getCachedPhotoFile(*recipe.photoPath());
            const QByteArray bytes = co_await readFileBytes(file);
            if (bytes.isEmpty())
                throw std::runtime_error("Foto konnte nicht gelesen werden");
            const QString fileName = copiedPhotoName(*recipe.photoPath());
            photoPath = co_await photos.uploadPhoto(bytes, target.familyId(), copyId, fileName);
        }
        const QDateTime now = QDateTime::currentDateTime();
        // Amounts and servings are the stored ones, whatever servings the screen shows. The
        // creator is the signed-in user, not the source's creator, and one timestamp serves for
        // both dates.
        Recipe copy({.id = copyId,
                     .familyId = target.familyId(),
                     .title = recipe.title(),
                     .ingredients = recipe.ingredients(),
                     .steps = recipe.steps(),
                     .photoPath = photoPath,
                     .categories = recipe.categories(),
                     .servings = recipe.servings(),
                     .caloriesKcal = recipe.caloriesKcal(),
                     .proteinG = recipe.proteinG(),
                     .carbsG = recipe.carbsG(),
                     .fatG = recipe.fatG(),
                     .prepTimeMinutes = recipe.prepTimeMinutes(),
                     .createdBy = signedInUserId(*client),
                     .createdAt = now,
                     .updatedAt = now});
        co_await recipes.createRecipe(std::move(copy));
        service->showNotice(QStringLiteral("Rezept zu \"") + target.familyName() +
                            QStringLiteral("\" hinzugefügt"));
    } catch (...) {
        service->showNotice(QStringLiteral("Kopieren fehlgeschlagen: ") +
                            zestrel::errorText(std::current_exception()));
    }
    finish();
}

} // namespace zestrel

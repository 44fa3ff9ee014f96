/*
 * Runs the form in which a recipe is created or edited: it fills the fields from a stored recipe,
 * a draft or nothing, tracks unsaved input, and writes the result to the backend. A save goes from
 * save through startSave, which checks title, load state, connection and similar titles, to store,
 * which copies the fields, uploads a new photo, writes the recipe and then the cache. Loading,
 * photo picking, leaving and saving are coroutines that can outlive the form, so they hold a
 * QPointer to it and test that after a wait before touching members. Flags such as saveStarting_,
 * pickingPhoto_ and leaving_ keep a second press from starting the same work twice.
 */
#include "features/recipes/recipe_form_screen.h"

#include "core/connectivity.h"
#include "core/error_text.h"
#include "core/platform_services.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/supabase_client.h"
#include "core/ui_service.h"
#include "data/models/recipe_categories.h"
#include "features/recipes/duplicate_check.h"
#include "features/recipes/recipe_draft_extra.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QUuid>

namespace zestrel {

namespace {

Q_LOGGING_CATEGORY(formLog, "zestrel.recipes.form")

QString numberText(const std::optional<qint64>& value) {
    // An absent value becomes an empty field, which wholeNumber reads back as absent; a stored 0
    // shows as "0" and stays 0.
    return value ? QString::number(*value) : QString();
}

// Off the GUI thread; a plain function, so that no coroutine parameter is captured.
QFuture<QByteArray> readWholeFile(const QString& path) {
    // The lambda copies the path because it runs on a pool thread after this function has
    // returned. A file that cannot be opened gives the same empty array as an empty file, and
    // readPhotoFile ignores both.
    return QtConcurrent::run([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}

bool decodesAsImage(const QByteArray& bytes) {
    QBuffer buffer;
    // QBuffer takes new data only while closed, so this comes before open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asks only for a recognised format and a valid size, without decoding the pixels. A format
    // whose reader cannot tell the size is turned down too.
    return reader.canRead() && reader.size().isValid();
}

// The answer of the duplicate warning: true only for "Trotzdem speichern".
QCoro::Task<bool> confirmDuplicate(UiService& ui, Recipe found) {
    // A named dialog: GCC 12 destroys a braced temporary inside co_await twice.
    ConfirmDialog dialog{.title = QStringLiteral("Ähnliches Rezept gefunden"),
                         .message = QStringLiteral("Es gibt bereits ein Rezept namens \"") +
                                    found.title() + QStringLiteral("\". Trotzdem speichern?"),
                         .confirmLabel = QStringLiteral("Trotzdem speichern"),
                         .cancelLabel = QStringLiteral("Abbrechen")};
    const bool answer = co_await ui.confirm(std::move(dialog));
    co_return answer;
}

} // namespace

RecipeFormScreen::RecipeFormScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent)
    , id_(this->context().param(QStringLiteral("id"))) {
    // A QCoro task starts at once and runs on when its handle is dropped, so loading_ is already
    // true when the constructor returns. The early return leaves the rows and the clean state to
    // loadExistingRecipe.
    if (isEditing()) {
        loadExistingRecipe();
        return;
    }
    if (const auto* extra = this->context().payloadAs<RecipeDraftExtra>()) {
        fillFrom(extra->draft);
        if (extra->photoBytes) {
            // Only the bytes are set here; chosenPhotoName_ stays empty, for which uploadName
            // answers "photo.jpg".
            chosenPhoto_ = *extra->photoBytes;
            writePreview();
        }
    } else {
        rows_ << new IngredientRow({}, {}, this);
        steps_ << new StepRow({}, this);
    }
    // Has to come after the rows and any draft are in place, since hasUnsavedChanges compares
    // against the form's state as a whole.
    markClean();
}

RecipeFormScreen::~RecipeFormScreen() = default;

// Expects a form without rows: ingredients and steps are appended, not replaced, so a second call
// would double them. The signals come last, when all fields hold their new values.
void RecipeFormScreen::fillFrom(const Recipe& recipe) {
    title_ = recipe.title();
    for (const QString& category : recipe.categories())
        if (!selectedCategories_.contains(category))
            selectedCategories_ << category;
    servings_ = recipe.servings();
    // These positions are a contract with setNumber and store: 0 working time, 1 kcal, 2 protein,
    // 3 carbohydrates, 4 fat. Reordering them here alone would save values under the wrong
    // nutrient.
    numbers_[0] = numberText(recipe.prepTimeMinutes());
    numbers_[1] = numberText(recipe.caloriesKcal());
    numbers_[2] = numberText(recipe.proteinG());
    numbers_[3] = numberText(recipe.carbsG());
    numbers_[4] = numberText(recipe.fatG());
    for (const Ingredient& ingredient : recipe.ingredients())
        rows_ << new IngredientRow(ingredient.name(), ingredient.amount(), this);
    // A recipe without ingredients still gets one blank row to type into; store drops it again if
    // its name stays empty.
    if (rows_.isEmpty())
        rows_ << new IngredientRow({}, {}, this);
    for (const QString& step : recipe.steps())
        steps_ << new StepRow(step, this);
    if (steps_.isEmpty())
        steps_ << new StepRow({}, this);
    emit titleChanged();
    emit categoriesChanged();
    emit servingsChanged();
    emit numbersChanged();
    emit rowsChanged();
    emit stepsChanged();
}

QCoro::Task<void> RecipeFormScreen::loadExistingRecipe() {
    QPointer<RecipeFormScreen> self(this);
    loading_ = true;
    emit loadingChanged();
    std::optional<Recipe> recipe;
    QString failure;
    try {
        const RecipeRepository recipes = container().read(recipeRepositoryProvider);
        recipe = co_await recipes.fetchRecipe(id_);
    } catch (...) {
        failure = QStringLiteral("Rezept konnte nicht geladen werden: ") +
                  zestrel::errorText(std::current_exception());
    }
    // The form may have been closed during the fetch, and from here on members are used.
    if (!self)
        co_return;
    if (recipe) {
        // Kept as the source of what the form does not show: store takes the family, the photo
        // path, the creator and the creation time from it.
        loaded_ = recipe;
        existingPhotoPath_ = recipe->photoPath();
        fillFrom(*recipe);
        emit photoChanged();
    } else {
        // Remembered apart from the displayed error, because startSave refuses to save as long as
        // it is set.
        loadFailure_ = failure;
        setErrorText(failure);
    }
    loading_ = false;
    markClean();
    emit loadingChanged();
}

void RecipeFormScreen::setTitle(const QString& title) {
    if (title_ == title)
        return;
    title_ = title;
    emit titleChanged();
}

QUrl RecipeFormScreen::photoPreview() const {
    return previewFile_ ? QUrl::fromLocalFile(previewFile_->fileName()) : QUrl();
}

QStringList RecipeFormScreen::categories() const {
    return recipeCategories();
}

void RecipeFormScreen::toggleCategory(const QString& category) {
    // removeOne tells whether the category was selected, so one call both tests and deselects. It
    // removes a single occurrence, which is enough because fillFrom skips duplicates.
    if (!selectedCategories_.removeOne(category))
        selectedCategories_ << category;
    emit categoriesChanged();
}

void RecipeFormScreen::increaseServings() {
    ++servings_;
    emit servingsChanged();
}

void RecipeFormScreen::decreaseServings() {
    // The buttons never go below 1, but fillFrom takes the stored number as it is: a recipe stored
    // with 0 servings stays at 0 here and goes to 1 with increaseServings.
    if (servings_ <= 1)
        return;
    --servings_;
    emit servingsChanged();
}

void RecipeFormScreen::addIngredientRow() {
    rows_ << new IngredientRow({}, {}, this);
    emit rowsChanged();
}

void RecipeFormScreen::removeIngredientRow(int index) {
    if (index < 0 || index >= rows_.size())
        return;
    // The row leaves the list before rowsChanged, so listeners no longer see it, but is destroyed
    // only from the event loop, as the call may come from a control still bound to that row.
    rows_.takeAt(index)->deleteLater();
    emit rowsChanged();
}

void RecipeFormScreen::addStep() {
    steps_ << new StepRow({}, this);
    emit stepsChanged();
}

void RecipeFormScreen::removeStep(int index) {
    if (index < 0 || index >= steps_.size())
        return;
    steps_.takeAt(index)->deleteLater();
    emit stepsChanged();
}

QList<QObject*> RecipeFormScreen::ingredientRowObjects() const {
    // A list of IngredientRow pointers does not convert to one of QObject pointers, so a new list
    // is built for each call. The rows themselves stay owned by the form.
    return {rows_.cbegin(), rows_.cend()};
}

QList<QObject*> RecipeFormScreen::stepRowObjects() const {
    return {steps_.cbegin(), steps_.cend()};
}

void RecipeFormScreen::setNumber(int index, const QString& text) {
    if (numbers_[index] == text)
        return;
    numbers_[index] = text;
    emit numbersChanged();
}

void RecipeFormScreen::pickPhoto() {
    if (pickingPhoto_)
        return;
    pickingPhoto_ = true;
    askForPhoto();
}

QCoro::Task<void> RecipeFormScreen::askForPhoto() {
    QPointer<RecipeFormScreen> self(this);
    // Held in the coroutine's frame, so the chooser lives until its dialog has answered, even if
    // the form closes first.
    const std::shared_ptr<services::FileChooser> chooser = container().read(fileChooserProvider);
    std::optional<QString> path;
    try {
        path = co_await chooser->chooseImageFile();
    } catch (const std::exception& error) {
        // A failed dialog is only logged; path stays empty as after a dismissal, and the flag
        // below is still reset so that the button works again.
        qCWarning(formLog) << "photo dialog failed:" << error.what();
    }
    if (!self)
        co_return;
    pickingPhoto_ = false;
    if (path)
        choosePhotoFile(QUrl::fromLocalFile(*path));
}

void RecipeFormScreen::choosePhotoFile(const QUrl& file) {
    if (!file.isLocalFile())
        return;
    const QString path = file.toLocalFile();
    readPhotoFile(path, QFileInfo(path).fileName());
}

// Path and name are taken by value because the coroutine needs them after the caller's strings are
// gone.
QCoro::Task<void> RecipeFormScreen::readPhotoFile(QString path, QString fileName) {
    QPointer<RecipeFormScreen> self(this);
    const QByteArray bytes = co_await readWholeFile(path);
    if (self && !bytes.isEmpty())
        setChosenPhoto(bytes, fileName);
}

// Rejected bytes leave the earlier choice and its preview as they were.
bool RecipeFormScreen::setChosenPhoto(const QByteArray& bytes, const QString& fileName) {
    // A file that is no image would be stored as the family's photo and show as broken.
    if (!decodesAsImage(bytes))
        return false;
    chosenPhoto_ = bytes;
    chosenPhotoName_ = fileName;
    writePreview();
    emit photoChanged();
    return true;
}

void RecipeFormScreen::writePreview() {
    // The old file still exists while the new one is created, so the names differ and the preview
    // URL changes with each photo; under an unchanged URL a view could keep showing its cached
    // image. Replacing previewFile_ deletes the old file. Needs chosenPhoto_ to be set.
    auto preview = std::make_unique<QTemporaryFile>();
    if (preview->open() && preview->write(*chosenPhoto_) == chosenPhoto_->size()) {
        // The view opens the file by name, so buffered bytes must be written out first.
        preview->flush();
        previewFile_ = std::move(preview);
    }
}

// Joins the fields into one string for comparison, with control characters as separators because
// they hardly occur in typed text. The photo counts by name and size, with -1 for none.
QString RecipeFormScreen::snapshot() const {
    QStringList parts{title_, chosenPhotoName_.value_or(QString()),
                      QString::number(chosenPhoto_ ? chosenPhoto_->size() : -1),
                      selectedCategories_.join(QChar(0x1f)), QString::number(servings_)};
    for (const QString& number : numbers_)
        parts << number;
    for (const IngredientRow* row : rows_)
        parts << row->name() << row->amount();
    // Marks where ingredients end: without it, a row "a", "b" and no steps would read the same as
    // no rows and the steps "a" and "b".
    parts << QStringLiteral("|");
    for (const StepRow* step : steps_)
        parts << step->text();
    return parts.join(QChar(0x1e));
}

bool RecipeFormScreen::hasUnsavedChanges() const {
    // While a recipe loads there is no input to lose, so leaving then asks nothing.
    return !loading_ && snapshot() != cleanSnapshot_;
}

void RecipeFormScreen::leave() {
    if (leaving_)
        return;
    if (!hasUnsavedChanges()) {
        pop();
        return;
    }
    leaving_ = true;
    askAndLeave();
}

QCoro::Task<void> RecipeFormScreen::askAndLeave() {
    QPointer<RecipeFormScreen> self(this);
    const auto service = ui();
    ConfirmDialog dialog{.title = QStringLiteral("Änderungen verwerfen?"),
                         .message = QStringLiteral("Deine Eingaben in diesem Formular gehen "
                                                   "verloren."),
                         .confirmLabel = QStringLiteral("Verwerfen"),
                         .cancelLabel = QStringLiteral("Weiter bearbeiten"),
                         .destructive = true};
    bool discard = false;
    // Without a UI service nobody can be asked, so discard stays false and the form stays open.
    if (service)
        discard = co_await service->confirm(std::move(dialog));
    if (!self)
        co_return;
    leaving_ = false;
    if (discard)
        pop();
}

// " +250 " gives 250, while "12,5", "30 g" and an empty field give nothing, as does a number too
// large for 64 bits, where ok turns false. The recipe is then saved without that value.
std::optional<qint64> RecipeFormScreen::wholeNumber(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString RecipeFormScreen::uploadName(const std::optional<QString>& chosenFileName) {
    if (!chosenFileName)
        return QStringLiteral("photo.jpg");
    // Keeps only what follows the last dot: "suppe.final.PNG" becomes "photo.PNG".
    return QStringLiteral("photo.") + chosenFileName->section(QLatin1Char('.'), -1);
}

void RecipeFormScreen::save() {
    // The busy flag is set only once the checks before it have passed: until then this keeps
    // a second press from starting a second save.
    if (busy() || saveStarting_ || loading_)
        return;
    saveStarting_ = true;
    startSave();
}

QCoro::Task<void> RecipeFormScreen::startSave() {
    QPointer<RecipeFormScreen> self(this);
    // Every exit before runBusy has to call this, or saveStarting_ would stay set and save would
    // ignore all further presses.
    const auto finishStarting = [&] {
        if (self)
            saveStarting_ = false;
    };
    const QString title = title_.trimmed();
    if (title.isEmpty()) {
        setErrorText(QStringLiteral("Bitte einen Titel eingeben"));
        finishStarting();
        co_return;
    }
    if (loadFailure_) {
        // The form holds none of the stored values: an update would wipe them.
        setErrorText(*loadFailure_);
        finishStarting();
        co_return;
    }
    const state::WeakContainer container = context().weakContainer();
    const bool online = co_await checkIsOnline(container);
    if (!self)
        co_return;
    if (!online) {
        setErrorText(
            QStringLiteral("Keine Internetverbindung – Änderung konnte nicht gespeichert werden."));
        finishStarting();
        co_return;
    }
    // An edit skips the search, since the list normally holds the recipe itself and its own title
    // would match.
    if (!isEditing()) {
        state::ProviderContainer* live = container.get();
        // The container is looked up again after the wait, as it may be gone. A list that has no
        // value yet counts as empty, so the save goes on without a warning.
        const QList<Recipe> recipes =
            live ? live->read(recipeListProvider).valueOr({}) : QList<Recipe>();
        if (const std::optional<Recipe> similar = findSimilarRecipe(title, recipes)) {
            const auto service = ui();
            bool confirmed = false;
            if (service)
                confirmed = co_await confirmDuplicate(*service, *similar);
            if (!self)
                co_return;
            if (!confirmed) {
                finishStarting();
                co_return;
            }
        }
    }
    // Nothing suspends between this and runBusy, so no press can slip in while the guard changes
    // hands. The lambda is no coroutine itself: store copies the title into its own frame.
    finishStarting();
    runBusy({QStringLiteral("Speichern fehlgeschlagen: ")}, [this, title] { return store(title); });
}

QCoro::Task<void> RecipeFormScreen::store(QString title) {
    QPointer<RecipeFormScreen> self(this);
    const state::WeakContainer container = context().weakContainer();
    // This reference is used only up to the first co_await; later steps use the repositories
    // copied below or the weak container.
    state::ProviderContainer& live = this->container();
    const RecipeRepository recipes = live.read(recipeRepositoryProvider);
    const PhotoRepository photos = live.read(photoRepositoryProvider);
    const auto database = live.read(appDatabaseProvider);
    const auto client = live.read(supabaseClientProvider);

    // Everything the save needs is taken from the form now: it may be closed meanwhile.
    QList<Ingredient> ingredients;
    for (const IngredientRow* row : std::as_const(rows_)) {
        Ingredient ingredient = row->toIngredient();
        // A row counts only with a name: an amount alone is dropped, a name without an amount is
        // kept.
        if (!ingredient.name().isEmpty())
            ingredients << ingredient;
    }
    QStringList steps;
    for (const StepRow* step : std::as_const(steps_))
        if (const QString text = step->text().trimmed(); !text.isEmpty())
            steps << text;
    const std::optional<QByteArray> photoBytes = chosenPhoto_;
    const QString photoName = uploadName(chosenPhotoName_);
    const QStringList categories = selectedCategories_;
    const qint64 servings = servings_;
    const auto prep = wholeNumber(numbers_[0]);
    const auto kcal = wholeNumber(numbers_[1]);
    const auto protein = wholeNumber(numbers_[2]);
    const auto carbs = wholeNumber(numbers_[3]);
    const auto fat = wholeNumber(numbers_[4]);
    const std::optional<Recipe> loaded = loaded_;
    const QString editedId = id_;

    // An edit stays in the recipe's own family, whichever family is active now.
    QString familyId;
    if (loaded) {
        familyId = loaded->familyId();
    } else {
        const std::optional<QString> active = co_await live.future(currentFamilyIdProvider);
        if (!active)
            throw std::runtime_error("Keine Familie gefunden");
        familyId = *active;
    }
    // A new recipe gets its id here rather than from the backend, because the photo is uploaded
    // under that id before the recipe is written.
    const QString recipeId = loaded ? editedId : QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::optional<QString> photoPath = loaded ? loaded->photoPath() : std::nullopt;
    // If the upload throws, the recipe is not written. Without a newly chosen photo an edit keeps
    // its stored path.
    if (photoBytes)
        photoPath = co_await photos.uploadPhoto(*photoBytes, familyId, recipeId, photoName);

    const QDateTime now = QDateTime::currentDateTime();
    // An edit keeps the original creator; the signed-in user is entered for a new recipe or one
    // stored without a creator.
    const std::optional<QString> createdBy =
        loaded && loaded->createdBy() ? loaded->createdBy() : signedInUserId(*client);
    const Recipe recipe({.id = recipeId,
                         .familyId = familyId,
                         .title = title,
                         .ingredients = ingredients,
                         .steps = steps,
                         .photoPath = photoPath,
                         .categories = categories,
                         .servings = servings,
                         .caloriesKcal = kcal,
                         .proteinG = protein,
                         .carbsG = carbs,
                         .fatG = fat,
                         .prepTimeMinutes = prep,
                         .createdBy = createdBy,
                         .createdAt = loaded ? loaded->createdAt() : now,
                         .updatedAt = now});
    std::optional<Recipe> stored;
    if (loaded)
        stored = co_await recipes.updateRecipe(editedId, recipe);
    else
        stored = co_await recipes.createRecipe(recipe);
    // The backend has the recipe now: pressing again would make a second one. The next
    // realtime event or sync brings the cache up to date.
    try {
        co_await database->upsertRecipe(*stored);
    } catch (const std::exception& error) {
        qCWarning(formLog) << "cache write after a save failed:" << error.what();
    }
    // Works through the weak container because the form may be closed by now; the cached detail is
    // dropped so that the next read shows the edit.
    if (loaded)
        if (state::ProviderContainer* c = container.get())
            c->invalidate(recipeDetailProvider(editedId));
    // If the form was closed during the save, the user has moved on and is not sent to the list.
    if (self)
        go(QStringLiteral("/"));
}

} // namespace zestrel

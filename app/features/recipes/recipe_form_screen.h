#pragma once

#include "core/screen.h"
#include "data/models/recipe.h"
#include "features/recipes/ingredient_row.h"

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

namespace zestrel {

// The one screen on which a recipe is written: new ("/recipe/new", empty or from an imported
// draft) or an existing one ("/recipe/:id/edit"). "Speichern" writes through the backend into
// the cache and shows the list.
class RecipeFormScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // False after a failed load of the recipe to edit: saving would wipe it.
    Q_PROPERTY(bool canSave READ canSave NOTIFY loadingChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // The chosen photo as a local file, empty without one.
    Q_PROPERTY(QUrl photoPreview READ photoPreview NOTIFY photoChanged)
    Q_PROPERTY(bool hasExistingPhoto READ hasExistingPhoto NOTIFY photoChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QStringList selectedCategories READ selectedCategories NOTIFY categoriesChanged)
    Q_PROPERTY(int servings READ servings NOTIFY servingsChanged)
    Q_PROPERTY(QString prepTime READ prepTime WRITE setPrepTime NOTIFY numbersChanged)
    Q_PROPERTY(QString kcal READ kcal WRITE setKcal NOTIFY numbersChanged)
    Q_PROPERTY(QString protein READ protein WRITE setProtein NOTIFY numbersChanged)
    Q_PROPERTY(QString carbs READ carbs WRITE setCarbs NOTIFY numbersChanged)
    Q_PROPERTY(QString fat READ fat WRITE setFat NOTIFY numbersChanged)
    Q_PROPERTY(QList<QObject*> ingredientRows READ ingredientRowObjects NOTIFY rowsChanged)
    Q_PROPERTY(QList<QObject*> stepRows READ stepRowObjects NOTIFY stepsChanged)

public:
    static constexpr auto view = "features/recipes/RecipeFormView.qml";

    explicit RecipeFormScreen(ScreenContext context, QObject* parent = nullptr);
    ~RecipeFormScreen() override;

    bool isEditing() const { return !id_.isEmpty(); }
    bool loading() const { return loading_; }
    bool canSave() const { return !loading_ && !loadFailure_; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    QUrl photoPreview() const;
    bool hasExistingPhoto() const { return existingPhotoPath_.has_value(); }
    QStringList categories() const;
    const QStringList& selectedCategories() const { return selectedCategories_; }
    int servings() const { return int(servings_); }
    const QString& prepTime() const { return numbers_[0]; }
    const QString& kcal() const { return numbers_[1]; }
    const QString& protein() const { return numbers_[2]; }
    const QString& carbs() const { return numbers_[3]; }
    const QString& fat() const { return numbers_[4]; }
    void setPrepTime(const QString& text) { setNumber(0, text); }
    void setKcal(const QString& text) { setNumber(1, text); }
    void setProtein(const QString& text) { setNumber(2, text); }
    void setCarbs(const QString& text) { setNumber(3, text); }
    void setFat(const QString& text) { setNumber(4, text); }
    QList<QObject*> ingredientRowObjects() const;
    QList<QObject*> stepRowObjects() const;
    const QList<IngredientRow*>& ingredientRows() const { return rows_; }
    const QList<StepRow*>& stepRows() const { return steps_; }

    Q_INVOKABLE void toggleCategory(const QString& category);
    Q_INVOKABLE void increaseServings();
    Q_INVOKABLE void decreaseServings();
    Q_INVOKABLE void addIngredientRow();
    Q_INVOKABLE void removeIngredientRow(int index);
    Q_INVOKABLE void addStep();
    Q_INVOKABLE void removeStep(int index);
    // The file the system's file dialog gave; a file that is not an image changes nothing.
    // The system's file dialog for images; a second press while it is open does nothing.
    Q_INVOKABLE void pickPhoto();
    Q_INVOKABLE void choosePhotoFile(const QUrl& file);
    // The photo as if chosen from a file named `fileName` (what choosePhotoFile ends in).
    bool setChosenPhoto(const QByteArray& bytes, const QString& fileName);
    Q_INVOKABLE bool hasUnsavedChanges() const;
    // Closes the form, asking first when it has unsaved changes.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void save();

    // A whole decimal number within 64 bits (optional sign), else none: "12,5" gives none.
    static std::optional<qint64> wholeNumber(const QString& text);
    // "photo." and the chosen file's extension; "photo.jpg" without a file name.
    static QString uploadName(const std::optional<QString>& chosenFileName);

signals:
    void loadingChanged();
    void titleChanged();
    void photoChanged();
    void categoriesChanged();
    void servingsChanged();
    void numbersChanged();
    void rowsChanged();
    void stepsChanged();

private:
    void fillFrom(const Recipe& recipe);
    QCoro::Task<void> loadExistingRecipe();
    QCoro::Task<void> readPhotoFile(QString path, QString fileName);
    // The chosen photo as the file the preview shows.
    void writePreview();
    QCoro::Task<void> askForPhoto();
    QCoro::Task<void> startSave();
    QCoro::Task<void> store(QString title);
    QCoro::Task<void> askAndLeave();
    void setNumber(int index, const QString& text);
    QString snapshot() const;
    void markClean() { cleanSnapshot_ = snapshot(); }

    QString id_;
    bool loading_ = false;
    std::optional<QString> loadFailure_;
    std::optional<Recipe> loaded_;
    QString title_;
    std::optional<QString> existingPhotoPath_;
    std::optional<QByteArray> chosenPhoto_;
    bool pickingPhoto_ = false;
    std::optional<QString> chosenPhotoName_;
    std::unique_ptr<QTemporaryFile> previewFile_;
    QStringList selectedCategories_;
    qint64 servings_ = 4;
    QString numbers_[5];
    QList<IngredientRow*> rows_;
    QList<StepRow*> steps_;
    bool saveStarting_ = false;
    bool leaving_ = false;
    QString cleanSnapshot_;
};

} // namespace zestrel

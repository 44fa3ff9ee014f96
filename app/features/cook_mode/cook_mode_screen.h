#pragma once

#include "core/screen.h"
#include "data/models/recipe.h"

#include <memory>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

namespace services {
class KeepAwake;
}

// A recipe's steps one page at a time, for reading from across the kitchen. The display stays
// awake for as long as the screen exists, however it is left. The detail screen hands over the
// recipe as the payload; reached by address alone, the recipe is loaded.
class CookModeScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString title READ title NOTIFY recipeChanged)
    Q_PROPERTY(QStringList steps READ steps NOTIFY recipeChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY recipeChanged)
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY pageIndexChanged)
    Q_PROPERTY(double progress READ progress NOTIFY pageIndexChanged)
    Q_PROPERTY(bool onFirstPage READ onFirstPage NOTIFY pageIndexChanged)
    Q_PROPERTY(bool onLastPage READ onLastPage NOTIFY pageIndexChanged)

public:
    static constexpr auto view = "features/cook_mode/CookModeView.qml";

    explicit CookModeScreen(ScreenContext context, QObject* parent = nullptr);
    ~CookModeScreen() override;

    const QString& title() const { return title_; }
    const QStringList& steps() const { return steps_; }
    int pageCount() const { return static_cast<int>(steps_.size()); }
    int pageIndex() const { return pageIndex_; }
    void setPageIndex(int index);
    double progress() const;
    bool onFirstPage() const { return pageIndex_ == 0; }
    bool onLastPage() const { return pageIndex_ + 1 >= pageCount(); }

    // "Schritt 2 / 7"
    Q_INVOKABLE QString stepHeading(int index) const;
    // The minutes the step names, or -1 when it names none (then the page has no timer button).
    Q_INVOKABLE int stepMinutes(int index) const;
    // "Timer starten (20 Min.)"
    Q_INVOKABLE QString timerButtonText(int index) const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    // "Fertig" on the last page, and Escape: back to the detail screen.
    Q_INVOKABLE void leave();
    // The title bar's timer: the selection, not running.
    Q_INVOKABLE void openTimer();
    // A step's timer button: set to the step's minutes and running.
    Q_INVOKABLE void openStepTimer(int index);

signals:
    void recipeChanged();
    void pageIndexChanged();

private:
    QCoro::Task<void> load(QString id);
    void setRecipe(const Recipe& recipe);

    // Only the title and the steps are shown.
    QString title_;
    QStringList steps_;
    int pageIndex_ = 0;
    std::shared_ptr<services::KeepAwake> keepAwake_;
};

} // namespace zestrel

#pragma once

#include "core/screen.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Reads a recipe from a web page's address and opens the form with the draft; the screen stays
// below the form with the address still entered.
class RecipeImportScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)

public:
    static constexpr auto view = "features/recipes/RecipeImportView.qml";

    explicit RecipeImportScreen(ScreenContext context, QObject* parent = nullptr);

    const QString& address() const { return address_; }
    void setAddress(const QString& address);

    // Nothing for an empty address, or while an import runs.
    Q_INVOKABLE void startImport();
    Q_INVOKABLE void leave();

signals:
    void addressChanged();

private:
    QCoro::Task<void> runImport(QString address);

    QString address_;
};

} // namespace zestrel

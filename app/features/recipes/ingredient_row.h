#pragma once

#include "data/models/ingredient.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// One editable line of the form: an ingredient's name and amount as typed.
class IngredientRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recipe form")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY amountChanged)

public:
    explicit IngredientRow(QString name = {}, QString amount = {}, QObject* parent = nullptr);

    const QString& name() const { return name_; }
    void setName(const QString& name);
    const QString& amount() const { return amount_; }
    void setAmount(const QString& amount);

    // Name and amount, each trimmed.
    Ingredient toIngredient() const;

signals:
    void nameChanged();
    void amountChanged();

private:
    QString name_;
    QString amount_;
};

// One editable step of the form.
class StepRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recipe form")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit StepRow(QString text = {}, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

signals:
    void textChanged();

private:
    QString text_;
};

} // namespace zestrel

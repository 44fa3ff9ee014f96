#pragma once

#include "core/ui_service.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The model of a sheet that offers a list of entries under a heading: the add menu, the random
// pick's categories, the families to copy into. Choosing an entry closes the sheet.
class ChoiceSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that asks")
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    // Icon names of the entries (the view draws them), empty for entries without one.
    Q_PROPERTY(QStringList icons READ icons CONSTANT)

public:
    ChoiceSheet(std::shared_ptr<UiService> ui, QString heading, QStringList labels,
                QStringList icons = {}, QObject* parent = nullptr);

    const QString& heading() const { return heading_; }
    const QStringList& labels() const { return labels_; }
    const QStringList& icons() const { return icons_; }
    std::optional<int> chosen() const { return chosen_; }

    Q_INVOKABLE void choose(int index);

    // The view of every choice sheet.
    static QUrl view();

private:
    std::shared_ptr<UiService> ui_;
    QString heading_;
    QStringList labels_;
    QStringList icons_;
    std::optional<int> chosen_;
};

// Shows a choice sheet and answers the index of the chosen entry, none when it was dismissed.
QCoro::Task<std::optional<int>> askChoice(std::shared_ptr<UiService> ui, QString heading,
                                          QStringList labels, QStringList icons = {});

} // namespace zestrel

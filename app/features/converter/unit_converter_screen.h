#pragma once

#include "core/screen.h"
#include "features/converter/unit_conversion.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Converts a quantity into every other unit of its kind, weights or volumes, as it is typed.
// Everything is local and ends with the screen.
class UnitConverterScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    // 0 weight ("Gewicht"), 1 volume ("Volumen").
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QStringList unitNames READ unitNames NOTIFY modeChanged)
    Q_PROPERTY(int unitIndex READ unitIndex WRITE setUnitIndex NOTIFY unitIndexChanged)
    Q_PROPERTY(
        QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QStringList results READ results NOTIFY resultsChanged)

public:
    static constexpr auto view = "features/converter/UnitConverterView.qml";

    explicit UnitConverterScreen(ScreenContext context, QObject* parent = nullptr);

    int mode() const { return kind_ == UnitKind::Weight ? 0 : 1; }
    // A new mode starts again at its first unit (g or ml); the typed text stays.
    void setMode(int mode);
    QStringList unitNames() const;
    int unitIndex() const { return unitIndex_; }
    // A cleared choice (-1) counts as the first unit.
    void setUnitIndex(int index);
    const QString& quantityText() const { return quantityText_; }
    void setQuantityText(const QString& text);
    QStringList results() const;

signals:
    void modeChanged();
    void unitIndexChanged();
    void quantityTextChanged();
    void resultsChanged();

private:
    UnitKind kind_ = UnitKind::Weight;
    int unitIndex_ = 0;
    QString quantityText_ = QStringLiteral("1");
};

} // namespace zestrel

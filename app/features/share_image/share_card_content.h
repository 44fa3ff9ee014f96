#pragma once

#include "data/models/recipe.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// What RecipeShareCard.qml shows of a recipe, as finished lines: the view only lays them out.
class ShareCardContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the share image")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString categories READ categories CONSTANT)
    Q_PROPERTY(QString servings READ servings CONSTANT)
    Q_PROPERTY(QStringList ingredients READ ingredients CONSTANT)
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    Q_PROPERTY(bool hasPhoto READ hasPhoto CONSTANT)

public:
    // The card's width, its margin on every side and its photo band's height in logical
    // pixels. The band spans the column inside the margins.
    enum Size {
        CardWidth = 420,
        Margin = 24,
        PhotoWidth = CardWidth - 2 * Margin,
        PhotoHeight = 220
    };
    Q_ENUM(Size)
    // The card is rendered at this many pixels per logical pixel: 420 become 1050.
    static constexpr qreal pixelRatio = 2.5;

    // `photo` as photoBand() made it, or null. The steps are shown only with `withSteps`.
    ShareCardContent(const Recipe& recipe, bool withSteps, QImage photo, QObject* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& categories() const { return categories_; }
    const QString& servings() const { return servings_; }
    const QStringList& ingredients() const { return ingredients_; }
    const QStringList& steps() const { return steps_; }
    bool hasPhoto() const { return !photo_.isNull(); }
    const QImage& photo() const { return photo_; }

    // The photo's band at the rendering's pixel ratio: decoded (first frame), scaled to cover
    // the band and cropped to it, corners rounded. Throws std::runtime_error when `bytes` are
    // no image Qt can decode. Thread-safe.
    static QImage photoBand(const QByteArray& bytes);

private:
    QString title_;
    QString categories_;
    QString servings_;
    QStringList ingredients_;
    QStringList steps_;
    QImage photo_;
};

} // namespace zestrel

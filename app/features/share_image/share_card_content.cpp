/*
 * Turns a recipe into the text lines of its share card, and photo bytes into the band drawn on it.
 * photoBand() touches no object state, so shareRecipeAsImage() can run it off the calling thread
 * first and hand the result to the constructor. The lines are built once there and don't follow
 * later changes to the recipe.
 */
#include "features/share_image/share_card_content.h"

#include <cmath>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <stdexcept>

namespace zestrel {

namespace {

// In logical pixels; photoBand() multiplies it by pixelRatio, giving 40 in the image.
constexpr qreal photoRadius = 16;

// One serving and 20 minutes give "1 Portion · 20 Min."; four without a time give "4 Portionen".
QString servingsLine(const Recipe& recipe) {
    QString line = QString::number(recipe.servings()) + QStringLiteral(" Portion");
    if (recipe.servings() != 1)
        line += QStringLiteral("en");
    if (const auto minutes = recipe.prepTimeMinutes())
        line += QStringLiteral(" · ") + QString::number(*minutes) + QStringLiteral(" Min.");
    return line;
}

} // namespace

ShareCardContent::ShareCardContent(const Recipe& recipe, bool withSteps, QImage photo,
                                   QObject* parent)
    : QObject(parent)
    , title_(recipe.title())
    , categories_(recipe.categories().join(QStringLiteral(", ")))
    , servings_(servingsLine(recipe))
    , photo_(std::move(photo)) {
    for (const Ingredient& ingredient : recipe.ingredients())
        ingredients_.append(
            (QStringLiteral("• ") + ingredient.amount() + u' ' + ingredient.name()).trimmed());
    if (withSteps) {
        int number = 0;
        for (const QString& step : recipe.steps())
            steps_.append(QString::number(++number) + QStringLiteral(". ") + step);
    }
}

QImage ShareCardContent::photoBand(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file during read(), so the sizes below are those of
    // the upright photo.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(
            ("Das Foto konnte nicht gelesen werden: " + reader.errorString().toUtf8())
                .toStdString());

    const QSize band(qRound(int(PhotoWidth) * pixelRatio), qRound(int(PhotoHeight) * pixelRatio));
    const QImage cover =
        image.scaled(band, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage result(band, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Centred crop: the brush's origin moves the middle of the photo into the band.
    QBrush brush(cover);
    // A 2000×1000 photo is scaled to 1100×550 for the 930×550 band, so the brush moves 85 pixels
    // left.
    brush.setTransform(QTransform::fromTranslate(-(cover.width() - band.width()) / 2.0,
                                                 -(cover.height() - band.height()) / 2.0));
    painter.setBrush(brush);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), band), photoRadius * pixelRatio,
                            photoRadius * pixelRatio);
    return result;
}

} // namespace zestrel

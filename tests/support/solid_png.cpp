/*
 * Paints an image of the given size in one colour and returns it encoded in memory as PNG.
 */
#include "solid_png.h"

#include <QBuffer>
#include <QImage>

namespace zestrel::testing {

QByteArray solidPng(QSize size, const QColor& colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace zestrel::testing

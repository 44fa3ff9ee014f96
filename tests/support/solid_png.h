#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace zestrel::testing {

// The PNG file of an image in one colour.
QByteArray solidPng(QSize size, const QColor& colour);

} // namespace zestrel::testing

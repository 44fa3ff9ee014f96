#pragma once

#include "data/models/ingredient.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <string>

namespace zestrel {

// The JSON columns of the local recipe table: compact text (no white space), characters outside
// ASCII written as they are, ingredient objects with the keys "name" and "amount" in that order.
std::string ingredientsJson(const QList<Ingredient>& ingredients);
std::string stringArrayJson(const QStringList& strings);

// Read back; anything but an array of objects (of strings) is a FormatError naming `column`.
QList<Ingredient> ingredientsFromJson(const QByteArray& text, const char* column);
QStringList stringArrayFromJson(const QByteArray& text, const char* column);

} // namespace zestrel

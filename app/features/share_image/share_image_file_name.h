#pragma once

#include <QString>

namespace zestrel {

// The file name of a recipe's share image: the title with everything but ASCII letters,
// digits, underscore, white space and ä ö ü ß Ä Ö Ü removed, inner white space (tabs, line
// breaks) collapsed to one space, trimmed and cut to 100 characters ("rezept" when nothing is
// left), then "_", the time in milliseconds since 1970 and ".png". Always a name Windows can
// write.
QString shareImageFileName(const QString& title, qint64 millisecondsSinceEpoch);

inline constexpr int shareImageNameLength = 100;

} // namespace zestrel

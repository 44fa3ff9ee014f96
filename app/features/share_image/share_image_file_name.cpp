#include "features/share_image/share_image_file_name.h"

namespace zestrel {

namespace {

// White space as the title's cleaning rule knows it: ASCII and Unicode spaces, line and
// paragraph separators, the byte order mark.
bool isWhiteSpace(QChar c) {
    return c.isSpace() || c == u'\uFEFF';
}

bool isKept(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || isWhiteSpace(c) || u == u'ä' || u == u'ö' || u == u'ü' || u == u'ß' ||
           u == u'Ä' || u == u'Ö' || u == u'Ü';
}

} // namespace

QString shareImageFileName(const QString& title, qint64 millisecondsSinceEpoch) {
    QString name;
    name.reserve(title.size());
    bool pendingSpace = false;
    for (const QChar c : title) {
        if (!isKept(c))
            continue;
        if (isWhiteSpace(c)) {
            pendingSpace = !name.isEmpty();
            continue;
        }
        if (pendingSpace)
            name += u' ';
        pendingSpace = false;
        name += c;
    }
    // Every kept character is a single UTF-16 unit, so the cut never splits one.
    name.truncate(shareImageNameLength);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("rezept");
    return name + u'_' + QString::number(millisecondsSinceEpoch) + QStringLiteral(".png");
}

} // namespace zestrel

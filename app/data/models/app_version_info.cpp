/*
 * Reads the published version from a backend row and decides whether it is newer than a given one.
 * Both version texts are split at the dots into numbers, which are compared from the left until
 * two differ.
 */
#include "data/models/app_version_info.h"

#include "data/models/row_reader.h"

#include <QList>

namespace zestrel {

namespace {

qint64 versionPart(QStringView part) {
    // Only an optional sign and ASCII digits count; toLongLong alone would also accept
    // surrounding spaces.
    const QStringView digits = part.startsWith(u'+') || part.startsWith(u'-') ? part.mid(1) : part;
    // Reached by an empty part, as in "1..2", and by a lone sign.
    if (digits.isEmpty())
        return 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    // Converts the part with its sign, so "-3" gives -3; a number too large for 64 bits fails and
    // counts as 0.
    const qint64 value = part.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> versionParts(const QString& version) {
    QList<qint64> parts;
    for (const QStringView part : QStringView(version).split(u'.'))
        parts.append(versionPart(part));
    return parts;
}

} // namespace

AppVersionInfo::AppVersionInfo(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

AppVersionInfo AppVersionInfo::fromJson(const RowValue& row) {
    const RowReader r(row, "AppVersionInfo");
    return AppVersionInfo({
        .latestVersion = r.string("latest_version"),
        .downloadUrl = r.string("download_url"),
        .releaseNotes = r.optionalString("release_notes"),
    });
}

bool AppVersionInfo::isNewerThan(const QString& current) const {
    const QList<qint64> published = versionParts(f_->latestVersion);
    const QList<qint64> own = versionParts(current);
    const qsizetype length = std::max(published.size(), own.size());
    for (qsizetype i = 0; i < length; ++i) {
        // Pads the shorter list with zeros: "1.4.2" against "1.4" ends in 2 against 0 and is
        // newer, while "1.4.0" equals "1.4".
        const qint64 a = published.value(i, 0);
        const qint64 b = own.value(i, 0);
        if (a != b)
            return a > b;
    }
    return false;
}

} // namespace zestrel

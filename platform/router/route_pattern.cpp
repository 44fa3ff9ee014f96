/*
 * Cuts locations down to their path and matches paths against compiled patterns. The constructor
 * and match() split their input with the same segmentsOf(), so pattern and path are compared
 * segment by segment, by index. A malformed pattern is refused once, in the constructor, while
 * match() answers a mismatch with nullopt.
 */
#include "router/route_pattern.h"

#include <QUrl>
#include <stdexcept>

namespace zestrel {

namespace {

// Splits before decoding, so an encoded "/" (%2F) stays inside its segment.
QStringList segmentsOf(const QString& path) {
    // Without this the root would split into one empty segment, and the constructor would reject
    // the pattern "/".
    if (path == u"/")
        return {};
    return path.mid(1).split(u'/');
}

[[noreturn]] void reject(const QString& pattern, const char* why) {
    throw std::invalid_argument(QStringLiteral("Ungültiges Routenmuster \"%1\": %2")
                                    .arg(pattern, QLatin1StringView(why))
                                    .toStdString());
}

} // namespace

QString locationPath(const QString& location) {
    qsizetype end = location.size();
    // The earlier of the two marks wins: "/a#b?c" is cut at index 2 and gives "/a".
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = location.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    QString path = location.left(end);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

RoutePattern::RoutePattern(const QString& pattern)
    : m_text(pattern) {
    if (!pattern.startsWith(u'/'))
        reject(pattern, "muss mit \"/\" beginnen");
    if (pattern.contains(u'?') || pattern.contains(u'#'))
        reject(pattern, "darf weder \"?\" noch \"#\" enthalten");

    QStringList names;
    for (const QString& segment : segmentsOf(pattern)) {
        if (segment.isEmpty())
            reject(pattern, "leerer Abschnitt");
        const bool isParam = segment.startsWith(u':');
        const QString text = isParam ? segment.mid(1) : segment;
        if (isParam) {
            if (text.isEmpty())
                reject(pattern, "Parameter ohne Namen");
            // match() keys its result by name, so a second ":id" would overwrite the value of the
            // first.
            if (names.contains(text))
                reject(pattern, "Parametername doppelt");
            names << text;
        }
        m_segments.append({text, isParam});
    }
}

std::optional<PathParams> RoutePattern::match(const QString& path) const {
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const QStringList segments = segmentsOf(path);
    if (segments.size() != m_segments.size())
        return std::nullopt;

    PathParams params;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment& expected = m_segments[i];
        const QString& actual = segments[i];
        if (!expected.isParam) {
            // Literals are compared undecoded, so a percent-encoded spelling of one does not
            // match.
            if (actual != expected.text)
                return std::nullopt;
            continue;
        }
        if (actual.isEmpty())
            return std::nullopt;
        // "/recipe/a%2Fb" on "/recipe/:id" gives id = "a/b".
        params.insert(expected.text, QUrl::fromPercentEncoding(actual.toUtf8()));
    }
    return params;
}

} // namespace zestrel

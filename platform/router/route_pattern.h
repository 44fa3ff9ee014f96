#pragma once

#include <optional>
#include <QHash>
#include <QList>
#include <QString>

namespace zestrel {

// Path parameters by name, percent-decoded.
using PathParams = QHash<QString, QString>;

// The part of a location that routes match on: query and fragment cut off, and a trailing
// "/" dropped (except for the root), so "/settings/" and "/settings" are one location.
QString locationPath(const QString& location);

// One route path such as "/recipe/:id/edit". Literal segments match exactly (case
// sensitive); a ":name" segment matches any non-empty segment.
class RoutePattern {
public:
    // Throws std::invalid_argument when the pattern is malformed.
    explicit RoutePattern(const QString& pattern);

    const QString& text() const { return m_text; }

    // `path` as returned by locationPath().
    std::optional<PathParams> match(const QString& path) const;

private:
    struct Segment {
        QString text;
        bool isParam = false;
    };

    QString m_text;
    QList<Segment> m_segments;
};

} // namespace zestrel

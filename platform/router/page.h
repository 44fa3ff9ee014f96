#pragma once

#include "router/route_pattern.h"

#include <any>
#include <QString>

namespace zestrel {

// One entry of the router's page stack.
struct Page {
    QString location; // as navigated to, query included
    QString path;     // locationPath(location): what routes and the redirect rule see
    QString pattern;  // the route that matched; empty on the error page
    QString screen;
    PathParams params;
    std::any payload;
    QString error;   // set on the error page only
    quint64 key = 0; // unique per page, so a view can tell two pages of one location apart

    bool isError() const { return !error.isEmpty(); }
};

} // namespace zestrel

/*
 * Turns a location into the page to show and applies it to the stack. open(), pop() and refresh()
 * decide first, inside a NavigationScope, with follow() or redirectFrom() building the page, and
 * change m_stack only afterwards, so a rule that throws leaves the stack as it was. finish() then
 * emits stackChanged outside the scope, where a slot may navigate again. A refresh() that arrives
 * during a decision only sets m_refreshPending, which finish() or the constructor picks up.
 */
#include "router/router.h"

#include <stdexcept>
#include <utility>

namespace zestrel {

// Marks a decision in progress: the rule may be asked only from outside one.
class Router::NavigationScope {
public:
    explicit NavigationScope(Router& router)
        : m_router(router) {
        // Throwing here leaves the flag set for the outer scope, as the destructor of an object
        // whose constructor threw does not run.
        if (m_router.m_navigating)
            throw std::logic_error("Router: Navigation während einer Weiterleitungsentscheidung");
        m_router.m_navigating = true;
    }
    ~NavigationScope() { m_router.m_navigating = false; }
    NavigationScope(const NavigationScope&) = delete;
    NavigationScope& operator=(const NavigationScope&) = delete;

private:
    Router& m_router;
};

Router::Router(const QList<Route>& routes, const QString& initialLocation, RedirectRule redirect,
               QObject* parent)
    : QObject(parent)
    , m_redirect(std::move(redirect)) {
    m_routes.reserve(routes.size());
    for (const Route& route : routes)
        m_routes.push_back({RoutePattern(route.pattern), route.screen});

    {
        NavigationScope scope(*this);
        m_stack = {follow({initialLocation}, {}).page};
    }
    if (std::exchange(m_refreshPending, false))
        refresh();
}

void Router::go(const QString& location) {
    open(location, {}, false);
}

void Router::go(const QString& location, std::any payload) {
    open(location, std::move(payload), false);
}

void Router::push(const QString& location) {
    open(location, {}, true);
}

void Router::push(const QString& location, std::any payload) {
    open(location, std::move(payload), true);
}

bool Router::pop() {
    if (m_stack.size() <= 1)
        return false;

    std::optional<Page> replacement;
    {
        NavigationScope scope(*this);
        // The page below is judged before the top one goes, so observers get one change, Popped or
        // Replaced, and do not see a page the rule turns away.
        replacement = redirectFrom(m_stack[m_stack.size() - 2]);
    }
    if (replacement) {
        m_stack = {std::move(*replacement)};
        finish(StackChange::Replaced);
    } else {
        m_stack.removeLast();
        finish(StackChange::Popped);
    }
    return true;
}

void Router::refresh() {
    if (m_navigating) {
        m_refreshPending = true;
        return;
    }
    std::optional<Page> replacement;
    {
        NavigationScope scope(*this);
        replacement = redirectFrom(top());
    }
    if (replacement) {
        m_stack = {std::move(*replacement)};
        finish(StackChange::Replaced);
    }
}

void Router::open(const QString& location, std::any payload, bool onTop) {
    Resolved resolved;
    {
        NavigationScope scope(*this);
        resolved = follow({location}, std::move(payload));
    }
    if (onTop && !resolved.redirected) {
        m_stack.append(std::move(resolved.page));
        finish(StackChange::Pushed);
    } else {
        m_stack = {std::move(resolved.page)};
        finish(StackChange::Replaced);
    }
}

void Router::finish(StackChange change) {
    emit stackChanged(change);
    // Cleared before the call, as refresh() can come back here through its own finish().
    if (std::exchange(m_refreshPending, false))
        refresh();
}

Page Router::pageFor(const QString& location) {
    const QString path = locationPath(location);
    for (const CompiledRoute& route : m_routes) {
        if (auto params = route.pattern.match(path)) {
            Page page;
            page.location = location;
            page.path = path;
            page.pattern = route.pattern.text();
            page.screen = route.screen;
            page.params = std::move(*params);
            // Pages that end up redirected use up a key too, so keys rise but may skip numbers.
            page.key = ++m_lastKey;
            return page;
        }
    }
    return errorPage(location, QStringLiteral("Seite nicht gefunden: %1").arg(location));
}

Page Router::errorPage(const QString& location, const QString& text) {
    Page page;
    page.location = location;
    page.path = locationPath(location);
    page.screen = errorScreen;
    page.error = text;
    page.key = ++m_lastKey;
    return page;
}

std::optional<QString> Router::redirectOf(const Page& shown) const {
    if (!m_redirect || shown.isError())
        return std::nullopt;
    std::optional<QString> next = m_redirect(shown.path);
    // The comparison is with the path alone: on "/login", the answer "/login?x=1" still counts as
    // a redirect.
    if (next && *next == shown.path)
        return std::nullopt;
    return next;
}

// `trail` holds the requested location and every redirect taken so far; its last entry is
// the location to show.
Router::Resolved Router::follow(QStringList trail, std::any payload) {
    for (;;) {
        Page page = pageFor(trail.back());
        const bool redirected = trail.size() > 1;
        const std::optional<QString> next = redirectOf(page);
        if (!next) {
            // An error page gets no payload either, even without a redirect.
            if (!redirected && !page.isError())
                page.payload = std::move(payload);
            return {std::move(page), redirected};
        }
        trail << *next;
        // The first entry is the request, so the size less one counts the redirects: with
        // maxRedirects at 5, a sixth makes the size 7, and 6 > 5 ends in the error page, which
        // keeps the requested location and lists the whole trail.
        if (trail.size() - 1 > maxRedirects) {
            return {errorPage(trail.front(), QStringLiteral("Weiterleitungsschleife: %1")
                                                 .arg(trail.join(QStringLiteral(" → ")))),
                    true};
        }
    }
}

std::optional<Page> Router::redirectFrom(const Page& shown) {
    const std::optional<QString> next = redirectOf(shown);
    if (!next)
        return std::nullopt;
    // Starting with two entries counts the answer as the first redirect towards the limit and
    // saves asking the rule about the shown page again.
    return follow({shown.location, *next}, {}).page;
}

} // namespace zestrel

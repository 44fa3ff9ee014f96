#pragma once

#include "router/page.h"
#include "router/route_pattern.h"

#include <any>
#include <functional>
#include <optional>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace zestrel {

struct Route {
    QString pattern; // "/recipe/:id"
    QString screen;  // what the page stack shows for it
};

// Given the matched location (path without query), where to go instead; nothing to stay.
using RedirectRule = std::function<std::optional<QString>(const QString& matchedLocation)>;

// A page stack driven by locations. Routes are tried in order; the first match wins.
//
// The redirect rule is asked on every go and push before the page is shown, for the page a
// pop uncovers, and on refresh() for the page on top. Its answer is asked again, up to
// maxRedirects times per navigation; one more redirect shows the error page instead of
// looping. A redirected navigation replaces the whole stack, as go does: the pages below
// were opened under conditions that no longer hold. The payload belongs to the location it
// was given for and is dropped when that location redirects. An answer equal to the matched
// location counts as staying. Locations that match no route show the error page without
// asking the rule, as there is no matched location to decide on.
//
// The rule must not navigate. A refresh() it causes (say, a state cell it reads starts
// computing and signals) runs once the navigation is done.
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)

public:
    // How the stack changed, so a page stack view can pick its transition.
    enum class StackChange { Replaced, Pushed, Popped };
    Q_ENUM(StackChange)

    static constexpr int maxRedirects = 5;
    static inline const QString errorScreen = QStringLiteral("error");

    // Throws std::invalid_argument for a malformed route pattern. The initial location is
    // shown as if by go(), redirect included; no signal is emitted for it.
    Router(const QList<Route>& routes, const QString& initialLocation, RedirectRule redirect = {},
           QObject* parent = nullptr);

    // Replaces the whole stack.
    Q_INVOKABLE void go(const QString& location);
    void go(const QString& location, std::any payload);
    // Puts a page on top.
    Q_INVOKABLE void push(const QString& location);
    void push(const QString& location, std::any payload);
    // Closes the top page; false (and nothing changes) on the last page.
    Q_INVOKABLE bool pop();

    // Re-evaluates the rule for the top page whenever `notifier` emits `signal`.
    template <typename Notifier, typename Signal>
    QMetaObject::Connection refreshOn(const Notifier* notifier, Signal signal) {
        return connect(notifier, signal, this, &Router::refresh);
    }

    const QList<Page>& stack() const { return m_stack; }
    const Page& top() const { return m_stack.back(); }
    QString location() const { return top().location; }
    int depth() const { return int(m_stack.size()); }
    bool canPop() const { return m_stack.size() > 1; }

public slots:
    void refresh();

signals:
    void stackChanged(zestrel::Router::StackChange change);

private:
    class NavigationScope;
    struct CompiledRoute {
        RoutePattern pattern;
        QString screen;
    };
    struct Resolved {
        Page page;
        bool redirected = false;
    };

    Page pageFor(const QString& location);
    Page errorPage(const QString& location, const QString& text);
    std::optional<QString> redirectOf(const Page& shown) const;
    Resolved follow(QStringList trail, std::any payload);
    std::optional<Page> redirectFrom(const Page& shown);
    void open(const QString& location, std::any payload, bool onTop);
    void finish(StackChange change);

    std::vector<CompiledRoute> m_routes;
    RedirectRule m_redirect;
    QList<Page> m_stack;
    quint64 m_lastKey = 0;
    bool m_navigating = false;
    bool m_refreshPending = false;
};

} // namespace zestrel

/*
 * Decides where a navigation may end up, looking at the sign-in first and at the family only for
 * signed-in users outside the login and signup screens. Repeated redirects come to rest: signed in
 * without a family, "/login" leads to "/", which leads to "/family", and there the rule answers
 * nothing.
 */
#include "core/router/access_rule.h"

#include <utility>

namespace zestrel {

std::optional<QString> accessRedirect(bool signedIn, const QString& location,
                                      const ActiveFamilyState& activeFamily) {
    using Kind = ActiveFamilyState::Kind;
    const bool authScreen = location == u"/login" || location == u"/signup";

    if (!signedIn)
        return authScreen ? std::nullopt : std::optional<QString>(QStringLiteral("/login"));
    if (authScreen)
        return QStringLiteral("/");

    switch (activeFamily.kind) {
    case Kind::Loading:
        return std::nullopt;
    case Kind::Family:
        if (location == u"/family")
            return QStringLiteral("/");
        return std::nullopt;
    // A failed family lookup is treated like having no family.
    case Kind::Absent:
    case Kind::Failure:
        // Prefix on purpose: founding and joining stay reachable without a family.
        if (location.startsWith(u"/family"))
            return std::nullopt;
        return QStringLiteral("/family");
    }
    return std::nullopt;
}

RedirectRule makeAccessRule(std::function<bool()> signedIn,
                            std::function<ActiveFamilyState()> activeFamily) {
    // The returned rule owns both functions and calls both on each decision, the family one even
    // when nobody is signed in.
    return [signedIn = std::move(signedIn),
            activeFamily = std::move(activeFamily)](const QString& location) {
        return accessRedirect(signedIn(), location, activeFamily());
    };
}

} // namespace zestrel

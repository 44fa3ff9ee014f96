#pragma once

#include "router/router.h"

#include <functional>
#include <optional>
#include <QString>

namespace zestrel {

// The active family as the router sees it, read without waiting for it to settle.
struct ActiveFamilyState {
    // Loading also covers a recomputation that still holds the previous value: the router
    // must not act on a family that may be about to change.
    enum class Kind { Loading, Family, Absent, Failure };

    Kind kind = Kind::Loading;
    QString familyId; // Kind::Family only

    static ActiveFamilyState loading() { return {Kind::Loading, {}}; }
    static ActiveFamilyState family(QString id) { return {Kind::Family, std::move(id)}; }
    static ActiveFamilyState absent() { return {Kind::Absent, {}}; }
    static ActiveFamilyState failure() { return {Kind::Failure, {}}; }
};

// Gates access: signed-out users only reach "/login" and "/signup", signed-in users without a
// family only the family screens, and users with a family are sent away from both.
// Returns the location to go to instead of `location`, or nothing to stay.
std::optional<QString> accessRedirect(bool signedIn, const QString& location,
                                      const ActiveFamilyState& activeFamily);

// accessRedirect over live inputs, both read afresh at every decision.
RedirectRule makeAccessRule(std::function<bool()> signedIn,
                            std::function<ActiveFamilyState()> activeFamily);

} // namespace zestrel

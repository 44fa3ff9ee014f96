/*
 * Maps change kinds to their SQL names and back. The reverse lookup compares against
 * changeKindName itself, so the spellings exist in one place.
 */
#include "realtime/captured_change.h"

#include <algorithm>
#include <cctype>

namespace zestrel::backend {

std::string_view changeKindName(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Insert:
        return "INSERT";
    case ChangeKind::Update:
        return "UPDATE";
    case ChangeKind::Delete:
        return "DELETE";
    }
    // Reached only by a value outside the enum; it keeps the function returning a valid name.
    return "INSERT";
}

std::optional<ChangeKind> changeKindFromName(std::string_view name) {
    std::string upper(name);
    // The lambda takes unsigned char because std::toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    for (ChangeKind kind : {ChangeKind::Insert, ChangeKind::Update, ChangeKind::Delete})
        if (changeKindName(kind) == upper)
            return kind;
    return std::nullopt;
}

} // namespace zestrel::backend

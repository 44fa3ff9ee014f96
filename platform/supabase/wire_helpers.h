#pragma once

// Small pieces that the client's surfaces (auth, REST, storage, realtime) share.

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QObject>

namespace zestrel::supabase {

// A response body as JSON, or nothing when it is not JSON (a proxy's HTML page, say).
inline std::optional<nlohmann::ordered_json> parseJsonBody(const QByteArray& body) {
    auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// The wait before retry number `attempt` (0 first): the last delay repeats; one second when
// none are set.
inline std::chrono::milliseconds backOff(const QList<std::chrono::milliseconds>& delays,
                                         int attempt) {
    if (delays.isEmpty())
        return std::chrono::milliseconds(1000);
    return delays.at(std::min<qsizetype>(attempt, delays.size() - 1));
}

// For std::unique_ptr of objects that may still be inside one of their own signals.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

} // namespace zestrel::supabase

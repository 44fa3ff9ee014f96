#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <QString>

namespace zestrel::supabase {

// One message of the realtime socket. Refs are decimal strings or null.
struct PhoenixFrame {
    nlohmann::ordered_json joinRef;
    nlohmann::ordered_json ref;
    QString topic;
    QString event;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
};

// The 2.0.0 serializer: [join_ref, ref, topic, event, payload].
QString encodePhoenixFrame(const PhoenixFrame& frame);

// Reads a 2.0.0 frame; nothing for text that is not one.
std::optional<PhoenixFrame> decodePhoenixFrame(const QString& text);

} // namespace zestrel::supabase

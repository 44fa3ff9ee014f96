#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zestrel::backend {

using Json = nlohmann::ordered_json;

// The two Phoenix serializers: 1.0.0 sends objects, 2.0.0 arrays.
enum class PhoenixVersion { V1, V2 };

// "1.0.0" or "2.0.0"; an empty value means 1.0.0. Anything else gives nothing.
std::optional<PhoenixVersion> phoenixVersion(const QString& vsn);

// A client frame that is not a Phoenix message.
class PhoenixFrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PhoenixMessage {
    Json joinRef; // as the client sent it: a string, or null
    Json ref;
    std::string topic;
    std::string event;
    Json payload;
};

// A frame that is no client of ours: nested deeper than any Phoenix message is. The socket
// that sent it is closed.
class PhoenixFrameRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deeper frames are refused while they are read, before anything recursive touches them.
constexpr int maxPhoenixFrameDepth = 32;

// Throws PhoenixFrameError for a frame that is not a Phoenix message, PhoenixFrameRefused for
// one nested too deeply.
PhoenixMessage decodePhoenixMessage(PhoenixVersion version, std::string_view text);

// `payload` is JSON text already, so a change pushed to many channels is serialized once.
// Version 1.0.0 frames carry no join_ref.
std::string encodePhoenixMessage(PhoenixVersion version, const Json& joinRef, const Json& ref,
                                 std::string_view topic, std::string_view event,
                                 std::string_view payload);

// Serializes without throwing on text that is not valid UTF-8.
std::string dumpJson(const Json& value);

} // namespace zestrel::backend

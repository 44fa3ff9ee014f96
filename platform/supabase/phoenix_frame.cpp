/*
 * Converts realtime messages between PhoenixFrame and their five-element JSON array, checking the
 * shape on the way in.
 */
#include "phoenix_frame.h"

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

bool isRef(const Json& value) {
    return value.is_null() || value.is_string();
}

QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

QString encodePhoenixFrame(const PhoenixFrame& frame) {
    const Json array = Json::array({frame.joinRef, frame.ref, frame.topic.toStdString(),
                                    frame.event.toStdString(), frame.payload});
    // Invalid UTF-8 in the payload becomes a replacement character; the default handler would
    // throw.
    return QString::fromStdString(array.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<PhoenixFrame> decodePhoenixFrame(const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    const Json json = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    // The size is checked before any index is used. [null,"1","t","e",{}] passes, a numeric ref
    // does not; the payload may be any JSON value.
    if (!json.is_array() || json.size() != 5 || !isRef(json[0]) || !isRef(json[1]) ||
        !json[2].is_string() || !json[3].is_string())
        return std::nullopt;
    return PhoenixFrame{json[0], json[1], text(json[2]), text(json[3]), json[4]};
}

} // namespace zestrel::supabase

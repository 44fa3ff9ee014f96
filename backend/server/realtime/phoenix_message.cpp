/*
 * Converts websocket text frames of the two Phoenix serializers to PhoenixMessage and back.
 * Decoding parses under a depth limit, then checks the fields of the array or object form, so
 * callers get string topics and events but a payload of whatever JSON type was sent. Encoding
 * splices ready payload text into the frame without looking at it and leaves the escaping of
 * topic, event and refs to dumpJson. Nothing is kept between calls.
 */
#include "realtime/phoenix_message.h"

namespace zestrel::backend {

namespace {

Json reference(const Json& value, const char* name) {
    if (value.is_null() || value.is_string())
        return value;
    // Some clients count with numbers; they get them back unchanged.
    if (value.is_number_integer())
        return value;
    throw PhoenixFrameError(std::string(name) + " must be a string or null");
}

std::string text(const Json& value, const char* name) {
    if (!value.is_string())
        throw PhoenixFrameError(std::string(name) + " must be a string");
    return value.get<std::string>();
}

} // namespace

std::optional<PhoenixVersion> phoenixVersion(const QString& vsn) {
    if (vsn.isEmpty() || vsn == QStringLiteral("1.0.0"))
        return PhoenixVersion::V1;
    if (vsn == QStringLiteral("2.0.0"))
        return PhoenixVersion::V2;
    return std::nullopt;
}

PhoenixMessage decodePhoenixMessage(PhoenixVersion version, std::string_view frame) {
    // The parser itself keeps its own stack; copies, comparisons and the serializer recurse,
    // so a document deeper than any message is stopped here.
    const Json::parser_callback_t depthLimit = [](int depth, Json::parse_event_t, Json&) {
        // The root is at depth 0 and its elements at 1, so the first value refused is one inside
        // 33 nested containers.
        if (depth > maxPhoenixFrameDepth)
            throw PhoenixFrameRefused("frame nested deeper than " +
                                      std::to_string(maxPhoenixFrameDepth) + " levels");
        return true;
    };
    // The false turns syntax errors into a discarded value; an exception thrown by the callback
    // still passes through.
    Json root = Json::parse(frame, depthLimit, false);
    if (root.is_discarded())
        throw PhoenixFrameError("not JSON");
    PhoenixMessage message;
    if (version == PhoenixVersion::V2) {
        if (!root.is_array() || root.size() != 5)
            throw PhoenixFrameError("expected [join_ref, ref, topic, event, payload]");
        message.joinRef = reference(root[0], "join_ref");
        message.ref = reference(root[1], "ref");
        message.topic = text(root[2], "topic");
        message.event = text(root[3], "event");
        message.payload = std::move(root[4]);
        return message;
    }
    if (!root.is_object())
        throw PhoenixFrameError("expected an object");
    // A missing key reads as null: text() refuses that for topic and event, while reference() lets
    // ref and join_ref be null.
    message.topic = text(root.value("topic", Json()), "topic");
    message.event = text(root.value("event", Json()), "event");
    message.ref = reference(root.value("ref", Json()), "ref");
    message.joinRef = reference(root.value("join_ref", Json()), "join_ref");
    message.payload = root.value("payload", Json::object());
    return message;
}

std::string encodePhoenixMessage(PhoenixVersion version, const Json& joinRef, const Json& ref,
                                 std::string_view topic, std::string_view event,
                                 std::string_view payload) {
    const std::string topicText = dumpJson(Json(std::string(topic)));
    const std::string eventText = dumpJson(Json(std::string(event)));
    std::string frame;
    // The fixed parts of a 1.0.0 frame take 37 bytes, which leaves 11 of the 48 for the ref; a
    // longer one only makes the string grow.
    frame.reserve(payload.size() + topicText.size() + eventText.size() + 48);
    if (version == PhoenixVersion::V2) {
        frame += '[';
        frame += dumpJson(joinRef);
        frame += ',';
        frame += dumpJson(ref);
        frame += ',';
        frame += topicText;
        frame += ',';
        frame += eventText;
        frame += ',';
        frame += payload;
        frame += ']';
        return frame;
    }
    frame += R"({"topic":)";
    frame += topicText;
    frame += R"(,"event":)";
    frame += eventText;
    frame += R"(,"payload":)";
    frame += payload;
    frame += R"(,"ref":)";
    frame += dumpJson(ref);
    frame += '}';
    return frame;
}

std::string dumpJson(const Json& value) {
    // No indent gives compact text; invalid UTF-8 becomes the replacement character, where the
    // default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace zestrel::backend

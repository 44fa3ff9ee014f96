/*
 * Parses a request body into one JSON object and hands out its fields with their type checked.
 * parse rejects malformed, too deeply nested or non-object input up front; U+0000 is looked for
 * later, only in the fields a caller reads. Absent and null fields read as nothing, while other
 * failures leave through reject as a 400 AuthError.
 */
#include "auth/json_body.h"

#include "auth/auth_error.h"

namespace zestrel::backend {

namespace {

// Deeper documents are refused before they can exhaust the stack of the recursive writers.
constexpr int maxDepth = 64;

struct TooDeep {};

[[noreturn]] void reject(const QString& detail) {
    throw AuthError(400, "bad_json",
                    QStringLiteral("Could not parse request body as JSON: ") + detail);
}

// PostgreSQL text and jsonb cannot hold U+0000.
bool containsNul(const nlohmann::ordered_json& value) {
    if (value.is_string())
        return value.get_ref<const std::string&>().find('\0') != std::string::npos;
    if (value.is_object()) {
        // Keys count too: an escaped U+0000 in a member name would reach jsonb just as one in a
        // value would.
        for (const auto& [key, item] : value.items())
            if (key.find('\0') != std::string::npos || containsNul(item))
                return true;
    } else if (value.is_array()) {
        for (const auto& item : value)
            if (containsNul(item))
                return true;
    }
    return false;
}

} // namespace

JsonBody::JsonBody(nlohmann::ordered_json root)
    : root_(std::move(root)) {}

JsonBody JsonBody::parse(const QByteArray& body) {
    // A body of nothing but whitespace also reads as {}, since the JSON parser itself would report
    // an error for it.
    if (body.trimmed().isEmpty())
        return JsonBody(nlohmann::ordered_json::object());
    nlohmann::ordered_json root;
    try {
        root = nlohmann::ordered_json::parse(
            body.constBegin(), body.constEnd(),
            [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
                // The callback runs while the document is being read, so a deep one is dropped
                // before it is complete. The limit also bounds the recursion in containsNul.
                if (depth > maxDepth)
                    throw TooDeep{};
                return true;
            });
    } catch (const nlohmann::ordered_json::parse_error& e) {
        // Only the position goes into the message; e.what() could quote part of the body.
        reject(QStringLiteral("malformed JSON near byte %1").arg(e.byte));
    } catch (const nlohmann::ordered_json::out_of_range&) {
        // A number beyond double's range, such as 1e999.
        reject(QStringLiteral("a number is out of range"));
    } catch (const TooDeep&) {
        reject(QStringLiteral("nested deeper than %1 levels").arg(maxDepth));
    }
    if (!root.is_object())
        reject(QStringLiteral("the body must be a JSON object"));
    return JsonBody(std::move(root));
}

std::optional<QString> JsonBody::string(const char* key) const {
    const auto it = root_.find(key);
    if (it == root_.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        reject(QStringLiteral("field \"%1\" must be a string").arg(QLatin1String(key)));
    if (containsNul(*it))
        reject(QStringLiteral("field \"%1\" must not contain U+0000").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<nlohmann::ordered_json> JsonBody::object(const char* key) const {
    const auto it = root_.find(key);
    if (it == root_.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        reject(QStringLiteral("field \"%1\" must be an object").arg(QLatin1String(key)));
    if (containsNul(*it))
        reject(QStringLiteral("field \"%1\" must not contain U+0000").arg(QLatin1String(key)));
    return *it;
}

} // namespace zestrel::backend

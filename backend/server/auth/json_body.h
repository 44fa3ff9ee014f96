#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <QString>

namespace zestrel::backend {

// The JSON object of a request body, read field by field. Anything that is not what a field
// must be fails with a 400 AuthError naming the field, never echoing the value.
class JsonBody {
public:
    // An empty body reads as {}.
    static JsonBody parse(const QByteArray& body);

    // Absent and null both read as nothing.
    std::optional<QString> string(const char* key) const;
    std::optional<nlohmann::ordered_json> object(const char* key) const;

private:
    explicit JsonBody(nlohmann::ordered_json root);
    nlohmann::ordered_json root_;
};

} // namespace zestrel::backend

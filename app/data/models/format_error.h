#pragma once

#include <stdexcept>
#include <string>

namespace zestrel {

// A backend row or stored JSON value that breaks the reading rules of a record.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message)
        : std::runtime_error(message) {}
};

} // namespace zestrel

#pragma once

#include <stdexcept>

namespace zestrel::engine {

// The engine could not do what it was asked; the message says why, for stderr.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zestrel::engine

#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace zestrel::state {

// A fault in the program itself rather than in its surroundings: computing again cannot
// help, so failed providers are not retried for it.
class ProgrammingError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

bool isProgrammingError(const std::exception_ptr& error);

// When a failed asynchronous provider is computed again: after 200 ms, doubling up to
// 6.4 s, at most ten times in a row.
struct RetryPolicy {
    int maxRetries = 10;
    std::chrono::milliseconds firstDelay{200};
    std::chrono::milliseconds maxDelay{6400};
    std::function<bool(const std::exception_ptr&)> retryable = [](const std::exception_ptr& e) {
        return !isProgrammingError(e);
    };

    // Delay before retry number `retry` (1-based), or nothing when no retry is left.
    std::optional<std::chrono::milliseconds> delayBefore(int retry) const;
};

} // namespace zestrel::state

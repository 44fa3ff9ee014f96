/*
 * Separates failures that lie in the program from those worth another attempt, and computes the
 * capped, doubling wait before a given retry.
 */
#include "state/retry_policy.h"

#include <any>
#include <functional>
#include <optional>
#include <typeinfo>
#include <variant>

namespace zestrel::state {

bool isProgrammingError(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error&) {
        return true;
    } catch (const std::bad_cast&) {
        // Takes in `std::bad_any_cast` too, which derives from `std::bad_cast`.
        return true;
    } catch (const std::bad_optional_access&) {
        return true;
    } catch (const std::bad_variant_access&) {
        return true;
    } catch (const std::bad_function_call&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::chrono::milliseconds> RetryPolicy::delayBefore(int retry) const {
    if (retry < 1 || retry > maxRetries)
        return std::nullopt;
    auto delay = firstDelay;
    // With the defaults, retry 3 doubles twice, 200 to 800 ms; from retry 6 on, the loop stops at
    // 6400.
    for (int i = 1; i < retry && delay < maxDelay; ++i)
        delay *= 2;
    return std::min(delay, maxDelay);
}

} // namespace zestrel::state

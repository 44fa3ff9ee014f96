#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zestrel::state {

// The state of an asynchronous provider: loading, data or error. A recomputation keeps the
// last value (and the last error) so that screens can go on showing it while loading.
template <typename T> class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.loading_ = false;
        v.value_ = std::move(value);
        return v;
    }
    static AsyncValue error(std::exception_ptr error) {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = std::move(error);
        return v;
    }

    // This state as it is shown while the provider computes again: loading, with the value
    // and error of `previous` carried over.
    AsyncValue asReloading() const {
        AsyncValue v = *this;
        v.loading_ = true;
        return v;
    }
    // An error that still carries the last known value.
    AsyncValue withPreviousValue(const AsyncValue& previous) const {
        AsyncValue v = *this;
        if (!v.value_)
            v.value_ = previous.value_;
        return v;
    }

    bool isLoading() const { return loading_; }
    // Loading while an earlier value or error is still held.
    bool isReloading() const { return loading_ && (value_ || error_); }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    // Data state: settled with a value from the latest computation.
    bool isData() const { return !loading_ && !error_ && value_; }
    // Settled: the latest computation has ended, with data or error.
    bool isSettled() const { return !loading_; }

    const T& value() const {
        if (!value_)
            throw std::logic_error("AsyncValue holds no value");
        return *value_;
    }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    std::exception_ptr error() const { return error_; }

    // The value of a settled data state; throws the error of a settled error state.
    const T& requireValue() const {
        if (error_ && !loading_)
            std::rethrow_exception(error_);
        return value();
    }

private:
    AsyncValue() = default;

    bool loading_ = true;
    std::optional<T> value_;
    std::exception_ptr error_;
};

} // namespace zestrel::state

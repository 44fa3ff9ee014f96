#pragma once

#include <exception>
#include <optional>
#include <QCoroTask>
#include <QEventLoop>

namespace zestrel::supabase::testing {

// Runs a task to its end in a nested event loop (tests only) and hands on its failure; the
// waitFor of QCoro 0.8 never returns when the task throws.
template <typename T> T waitFor(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace zestrel::supabase::testing

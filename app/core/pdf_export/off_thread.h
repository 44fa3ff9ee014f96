#pragma once

#include <exception>
#include <optional>
#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>

namespace zestrel {

// Runs `work` on Qt's thread pool and resumes on the caller's thread with its result; an
// exception thrown by `work` comes back as it was thrown (QtConcurrent alone would wrap it).
// Callers name the task before awaiting it: g++ 12 destroys temporaries of a co_await
// expression twice.
template <typename Work> auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        QFuture<std::exception_ptr> running =
            QtConcurrent::run([work]() mutable -> std::exception_ptr {
                try {
                    work();
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            });
        const std::exception_ptr failure = co_await running;
        if (failure)
            std::rethrow_exception(failure);
    } else {
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr failure;
        };
        QFuture<Outcome> running = QtConcurrent::run([work]() mutable -> Outcome {
            try {
                return {work(), nullptr};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        });
        Outcome outcome = co_await running;
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return std::move(*outcome.value);
    }
}

} // namespace zestrel

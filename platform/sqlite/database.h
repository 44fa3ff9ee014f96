#pragma once

#include "sqlite/connection.h"
#include "sqlite/schema.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QString>
#include <QtGlobal>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zestrel::sqlite {

namespace detail {

class Core;

// A unit of work for the worker thread.
class Job {
public:
    virtual ~Job() = default;
    // Worker thread; never throws.
    virtual void run(Connection& connection) = 0;
    // Worker thread, in place of run() when the file could not be opened.
    virtual void fail(std::exception_ptr error) = 0;
    // GUI thread, after run() or fail(); jobs that answer nobody are not delivered.
    virtual void deliver() {}
    virtual bool answers() const { return true; }
};

// A job whose result a coroutine awaits.
template <typename R> class ResultJob : public Job {
public:
    void fail(std::exception_ptr error) override { error_ = std::move(error); }
    void deliver() override {
        delivered_ = true;
        if (waiter_)
            std::exchange(waiter_, {}).resume();
    }

    bool ready() const noexcept { return delivered_; }
    void wait(std::coroutine_handle<> waiter) noexcept { waiter_ = waiter; }
    R take() {
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<R>)
            return std::move(*value_);
    }

protected:
    template <typename F> void runWork(F& work, Connection& connection) {
        try {
            if constexpr (std::is_void_v<R>) {
                work(connection);
                value_.emplace();
            } else {
                value_.emplace(work(connection));
            }
        } catch (...) {
            error_ = std::current_exception();
        }
    }

private:
    struct Nothing {};
    // Written by the worker before the job is handed to the GUI thread, read there afterwards.
    std::optional<std::conditional_t<std::is_void_v<R>, Nothing, R>> value_;
    std::exception_ptr error_;
    // GUI thread only.
    bool delivered_ = false;
    std::coroutine_handle<> waiter_;
};

template <typename R, typename F> class WorkJob final : public ResultJob<R> {
public:
    explicit WorkJob(F work)
        : work_(std::move(work)) {}
    void run(Connection& connection) override { this->runWork(work_, connection); }

private:
    F work_;
};

template <typename R> struct JobAwaiter {
    std::shared_ptr<ResultJob<R>> job;

    bool await_ready() const noexcept { return job->ready(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { job->wait(waiter); }
    R await_resume() { return job->take(); }
};

// The GUI thread's end of a live query.
class LiveSink {
public:
    virtual ~LiveSink() = default;
};

template <typename T> class TypedLiveSink final : public LiveSink {
public:
    std::function<void(T)> onData;
    std::function<void(std::exception_ptr)> onError;
};

// Runs a live query on the worker (or takes the error that kept the file closed) and returns
// what the GUI thread hands to the sink.
using LiveDelivery = std::function<void(LiveSink&)>;
using LiveRun = std::function<LiveDelivery(Connection* connection, std::exception_ptr error)>;

} // namespace detail

// A running live query; destroying it (or cancel()) stops it. Nothing is delivered after that.
class LiveQuery {
public:
    LiveQuery() = default;
    LiveQuery(LiveQuery&& other) noexcept;
    LiveQuery& operator=(LiveQuery&& other) noexcept;
    ~LiveQuery();

    void cancel();
    bool isActive() const { return id_ != 0; }

private:
    friend class Database;
    LiveQuery(std::weak_ptr<detail::Core> core, quint64 id);

    std::weak_ptr<detail::Core> core_;
    quint64 id_ = 0;
};

// A SQLite database file served by one worker thread that owns the connection. Callers on the
// GUI thread hand it work and co_await the result; the work runs in the order it was handed in,
// one piece at a time, so a transaction is never interleaved with other statements.
//
// The file is opened with the first piece of work: the parent folder is made, a file written by
// a newer schema is refused (SchemaTooNewError) before anything touches it, the journal is
// switched to WAL, and the schema's migration runs in one transaction. When opening fails, that
// piece of work and every later one fail with the same error.
//
// Live queries run again after every committed write to one of their tables and deliver on the
// GUI thread. A write counts when a statement that writes the table ran, whether or not it
// changed a row; a rolled-back transaction counts for nothing.
//
// Destroying the database lets the queued work finish and closes the file; callers still waiting
// then are not resumed, so keep it alive while its results are awaited.
class Database {
public:
    Database(QString path, Schema schema);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }

    // Runs work(Connection&) on the worker thread; its result (or exception) comes back on the
    // GUI thread. The work is handed in when run() is called, not when it is awaited.
    template <typename F> auto run(F work) -> QCoro::Task<std::invoke_result_t<F&, Connection&>> {
        using R = std::invoke_result_t<F&, Connection&>;
        auto job = std::make_shared<detail::WorkJob<R, F>>(std::move(work));
        submit(job);
        // A named awaiter: g++ 12 destroys a temporary one in co_await twice.
        detail::JobAwaiter<R> result{std::move(job)};
        if constexpr (std::is_void_v<R>)
            co_await result;
        else
            co_return co_await result;
    }

    // The same inside BEGIN IMMEDIATE … COMMIT; an exception rolls everything back. Live queries
    // see the result once, after the commit.
    template <typename F> auto transaction(F work) {
        return run([work = std::move(work)](Connection& connection) mutable {
            return connection.transaction(work);
        });
    }

    // Runs `query` on the worker now and again after every committed write to one of `tables`,
    // and hands each result to `onData` (or its exception to `onError`) on the GUI thread.
    // `query` may keep state between runs: it only ever runs on the worker.
    template <typename T>
    LiveQuery watch(std::vector<std::string> tables, std::function<T(Connection&)> query,
                    std::function<void(T)> onData,
                    std::function<void(std::exception_ptr)> onError) {
        auto sink = std::make_shared<detail::TypedLiveSink<T>>();
        sink->onData = std::move(onData);
        sink->onError = std::move(onError);
        detail::LiveRun runQuery =
            [query = std::move(query)](Connection* connection,
                                       std::exception_ptr error) mutable -> detail::LiveDelivery {
            std::optional<T> value;
            if (!error) {
                try {
                    value.emplace(query(*connection));
                } catch (...) {
                    error = std::current_exception();
                }
            }
            return [value = std::move(value), error](detail::LiveSink& base) mutable {
                auto& typed = static_cast<detail::TypedLiveSink<T>&>(base);
                if (error) {
                    if (typed.onError)
                        typed.onError(error);
                } else if (typed.onData) {
                    typed.onData(std::move(*value));
                }
            };
        };
        return registerLive(std::move(tables), std::move(runQuery), std::move(sink));
    }

private:
    void submit(std::shared_ptr<detail::Job> job);
    LiveQuery registerLive(std::vector<std::string> tables, detail::LiveRun run,
                           std::shared_ptr<detail::LiveSink> sink);

    QString path_;
    std::shared_ptr<detail::Core> core_;
};

} // namespace zestrel::sqlite

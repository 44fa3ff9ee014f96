#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <QObject>

class QTimer;

namespace zestrel::state {

// Delayed callbacks. The container takes one so that tests can drive retry timing with a
// clock of their own.
class Scheduler {
public:
    using TaskId = std::uint64_t;
    virtual ~Scheduler() = default;
    virtual TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void cancel(TaskId id) = 0;
};

// Single-shot QTimers on the calling thread's event loop.
class QtScheduler final : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

private:
    std::map<TaskId, QTimer*> timers_;
    TaskId next_ = 1;
};

// A clock that moves only when told to: for tests of timing.
class ManualScheduler final : public Scheduler {
public:
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

    // Moves the clock forward, running every task that falls due on the way, in time order.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const { return tasks_.size(); }
    // Delay of the earliest pending task from now, or -1 ms when none is pending.
    std::chrono::milliseconds nextDelay() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> task;
    };
    std::map<TaskId, Entry> tasks_;
    std::chrono::milliseconds now_{0};
    TaskId next_ = 1;
};

} // namespace zestrel::state

/*
 * Runs callbacks after a delay, either on real Qt timers or on a clock moved by hand. Both forget
 * a task before running it, so the task may schedule or cancel others, and cancelling an id that
 * has already run does nothing.
 */
#include "state/scheduler.h"

#include <QTimer>

namespace zestrel::state {

QtScheduler::QtScheduler(QObject* parent)
    : QObject(parent) {}

QtScheduler::~QtScheduler() = default;

Scheduler::TaskId QtScheduler::schedule(std::chrono::milliseconds delay,
                                        std::function<void()> task) {
    const TaskId id = next_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id, task = std::move(task)] {
        if (auto it = timers_.find(id); it != timers_.end()) {
            // Deletion is deferred because this lambda, with the `task` it holds, belongs to the
            // timer's own connection and is still running.
            it->second->deleteLater();
            timers_.erase(it);
        }
        task();
    });
    timers_.emplace(id, timer);
    timer->start(delay);
    return id;
}

void QtScheduler::cancel(TaskId id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }
}

Scheduler::TaskId ManualScheduler::schedule(std::chrono::milliseconds delay,
                                            std::function<void()> task) {
    const TaskId id = next_++;
    tasks_.emplace(id, Entry{now_ + delay, std::move(task)});
    return id;
}

void ManualScheduler::cancel(TaskId id) {
    tasks_.erase(id);
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    for (;;) {
        auto due = tasks_.end();
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            // The strict comparison lets the lowest id, the task scheduled first, win among equal
            // due times.
            if (it->second.due <= target &&
                (due == tasks_.end() || it->second.due < due->second.due))
                due = it;
        }
        if (due == tasks_.end())
            break;
        // The clock stands at the due time while the task runs, so a follow-up it schedules counts
        // from there and still runs in this call if it falls within `target`.
        now_ = due->second.due;
        auto task = std::move(due->second.task);
        tasks_.erase(due);
        task();
    }
    now_ = target;
}

std::chrono::milliseconds ManualScheduler::nextDelay() const {
    if (tasks_.empty())
        return std::chrono::milliseconds(-1);
    auto earliest = tasks_.begin()->second.due;
    for (const auto& [id, entry] : tasks_)
        earliest = std::min(earliest, entry.due);
    return earliest - now_;
}

} // namespace zestrel::state

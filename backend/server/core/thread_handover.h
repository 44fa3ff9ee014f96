#pragma once

// Work that moves between threads through Qt's event queues or its thread pool is handed over
// under locks inside Qt. ThreadSanitizer cannot see those (Debian's Qt is not built for it) and
// would take every such hand-over for a race; these calls tell it of them. Outside a
// ThreadSanitizer build they compile to nothing.

#include <QMetaObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zestrel::backend {

namespace handover_detail {
inline char clock;
} // namespace handover_detail

// What this thread wrote so far is seen by a thread that calls takeOver() afterwards.
inline void handOver() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&handover_detail::clock);
#endif
}

inline void takeOver() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&handover_detail::clock);
#endif
}

// A job that another thread runs. Qt copies or moves it into its queue entry last of all, so
// every construction hands over; running takes over first and hands the job's writes on. Qt's
// queue entry is shared: the sending thread may drop it last, after the job ran elsewhere, so
// the destruction takes over too.
template <typename Job> class HandedOver {
public:
    explicit HandedOver(Job job)
        : job_(std::move(job)) {
        handOver();
    }
    HandedOver(const HandedOver& other)
        : job_(other.job_) {
        handOver();
    }
    HandedOver(HandedOver&& other) noexcept
        : job_(std::move(other.job_)) {
        handOver();
    }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { takeOver(); }

    void operator()() {
        takeOver();
        job_();
        handOver();
    }

private:
    Job job_;
};

// Runs `job` later on the thread of `receiver`, as a queued call.
template <typename Receiver, typename Job> void postTo(Receiver* receiver, Job job) {
    QMetaObject::invokeMethod(receiver, HandedOver<Job>(std::move(job)), Qt::QueuedConnection);
}

} // namespace zestrel::backend

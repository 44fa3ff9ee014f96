#include "auth/attempt_limits.h"

#include <algorithm>
#include <QElapsedTimer>

namespace zestrel::backend {

namespace {

// Full buckets are forgotten beyond this many keys; a full bucket is what a new key gets.
constexpr qsizetype maxBuckets = 10000;

AttemptLimiter::Clock steadyClock() {
    return [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    };
}

} // namespace

AttemptLimiter::AttemptLimiter(int burst, qint64 refillMs, Clock clock)
    : burst_(std::max(1, burst))
    , refillMs_(std::max<qint64>(1, refillMs))
    , clock_(clock ? std::move(clock) : steadyClock()) {}

AttemptLimiter::Bucket& AttemptLimiter::refilled(const QString& key, qint64 now) {
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        if (buckets_.size() >= maxBuckets) {
            for (auto it = buckets_.begin(); it != buckets_.end();) {
                const double tokens = it->tokens + double(now - it->at) / double(refillMs_);
                it = tokens >= burst_ ? buckets_.erase(it) : std::next(it);
            }
        }
        found = buckets_.insert(key, {double(burst_), now});
    }
    Bucket& bucket = *found;
    bucket.tokens =
        std::min(double(burst_), bucket.tokens + double(now - bucket.at) / double(refillMs_));
    bucket.at = now;
    return bucket;
}

bool AttemptLimiter::allows(const QString& key) {
    std::lock_guard lock(mutex_);
    return refilled(key, clock_()).tokens >= 1;
}

void AttemptLimiter::count(const QString& key) {
    std::lock_guard lock(mutex_);
    Bucket& bucket = refilled(key, clock_());
    bucket.tokens = std::max(0.0, bucket.tokens - 1);
}

bool AttemptLimiter::take(const QString& key) {
    std::lock_guard lock(mutex_);
    Bucket& bucket = refilled(key, clock_());
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

// Ten wrong passwords for one account, then one a minute; thirty from one address, then one
// every ten seconds; sixty sign-ups from one address, then one every five seconds.
AuthLimits::AuthLimits(AttemptLimiter::Clock clock)
    : failedSignInsPerAccount(10, 60000, clock)
    , failedSignInsPerAddress(30, 10000, clock)
    , signUpsPerAddress(60, 5000, clock) {}

} // namespace zestrel::backend

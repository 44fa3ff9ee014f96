#pragma once

#include <functional>
#include <mutex>
#include <QHash>
#include <QString>

namespace zestrel::backend {

// Attempts per key as a bucket of tokens: `burst` at once, then one more every `refillMs`.
// Thread-safe.
class AttemptLimiter {
public:
    using Clock = std::function<qint64()>; // milliseconds, steady

    AttemptLimiter(int burst, qint64 refillMs, Clock clock);

    // Whether one more attempt is allowed now; counts nothing.
    bool allows(const QString& key);
    // Counts one attempt.
    void count(const QString& key);
    // Counts one attempt when it is allowed; false (and counts nothing) when not.
    bool take(const QString& key);

private:
    struct Bucket {
        double tokens = 0;
        qint64 at = 0;
    };
    Bucket& refilled(const QString& key, qint64 now);

    int burst_;
    qint64 refillMs_;
    Clock clock_;
    std::mutex mutex_;
    QHash<QString, Bucket> buckets_;
};

// How often auth lets anyone try: against guessing passwords, per account and per client
// address, and against mass sign-ups, per address.
struct AuthLimits {
    explicit AuthLimits(AttemptLimiter::Clock clock = {});

    AttemptLimiter failedSignInsPerAccount;
    AttemptLimiter failedSignInsPerAddress;
    AttemptLimiter signUpsPerAddress;
};

} // namespace zestrel::backend

#pragma once

#include "state/element.h"
#include "state/retry_policy.h"
#include "state/scheduler.h"

#include <deque>
#include <functional>
#include <memory>
#include <QObject>
#include <set>
#include <unordered_map>
#include <vector>

namespace zestrel::state {

// An open listen(): closing it (or destroying it) removes the listener, which may let an
// auto-dispose provider go.
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    ProviderSubscription(std::weak_ptr<int> containerAlive, std::function<void()> close)
        : alive_(std::move(containerAlive))
        , close_(std::move(close)) {}
    ProviderSubscription(ProviderSubscription&& other) noexcept { *this = std::move(other); }
    ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
        if (this != &other) {
            close();
            alive_ = std::move(other.alive_);
            close_ = std::move(other.close_);
            other.close_ = nullptr;
        }
        return *this;
    }
    ~ProviderSubscription() { close(); }

    void close() {
        if (close_ && !alive_.expired())
            close_();
        close_ = nullptr;
    }
    bool isOpen() const { return close_ && !alive_.expired(); }

private:
    std::weak_ptr<int> alive_;
    std::function<void()> close_;
};

// A provider computed by another one in this container: the backend client of a test, a UI
// service without a window. Made by overrideWith() and overrideWithValue() (state/providers.h).
struct ProviderOverride {
    const ProviderBase* provider = nullptr;
    std::shared_ptr<const ProviderBase> replacement; // of the same provider type
};

// Holds the elements of all providers used by one application (or one test). Elements are
// created on first use, rebuilt when what they watch changes and, for auto-dispose providers,
// dropped when the last listener goes. Everything runs on the thread that owns the container.
class ProviderContainer {
public:
    struct Options {
        // Timer source for retries; the container makes a QtScheduler when none is given.
        Scheduler* scheduler = nullptr;
        RetryPolicy retry;
        // Providers computed differently in this container; the last one for a provider wins.
        std::vector<ProviderOverride> overrides = {};
    };

    ProviderContainer();
    explicit ProviderContainer(Options options);
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current state, computing it first if needed; no subscription.
    template <typename P> typename P::State read(const P& provider);
    // Calls `onChange` with every new state until the subscription closes.
    template <typename P, typename F>
    ProviderSubscription listen(const P& provider, F onChange, bool fireImmediately = false);
    // The notifier of a mutable-value provider.
    template <typename P> auto& notifier(const P& provider);
    // Awaitable settled value of an asynchronous provider (throws its error).
    template <typename P> auto future(const P& provider);
    // Computes the provider again: at once when someone listens, else on its next read.
    void invalidate(const ProviderBase& provider);
    bool exists(const ProviderBase& provider) const;

    // Runs everything the container has queued (rebuilds, disposals, resumptions) now.
    void flush();

    // For elements and refs.
    template <typename P> typename P::ElementType& elementFor(const P& provider);
    void scheduleRebuild(ElementBase* element);
    void scheduleDisposeCheck(ElementBase* element);
    void post(std::function<void()> task);
    Scheduler& scheduler() const { return *scheduler_; }
    const RetryPolicy& retryPolicy() const { return retry_; }
    std::weak_ptr<int> aliveToken() const { return alive_; }

private:
    ElementBase& element(const ProviderBase& provider);
    void scheduleDrain();
    bool runOne();

    std::unordered_map<const ProviderBase*, std::shared_ptr<const ProviderBase>> overrides_;
    std::unordered_map<const ProviderBase*, std::unique_ptr<ElementBase>> elements_;
    std::set<ElementBase*> pendingRebuild_;
    std::set<ElementBase*> pendingDisposeCheck_;
    std::deque<std::function<void()>> tasks_;
    bool drainScheduled_ = false;
    bool tearingDown_ = false;
    QObject context_;
    std::unique_ptr<QtScheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    RetryPolicy retry_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A container that may be gone by the time it is used again: what a coroutine keeps across a
// co_await instead of a reference. get() is null once the container has been destroyed. Made
// implicitly from a container, so a caller hands its container where a coroutine takes this.
class WeakContainer {
public:
    WeakContainer() = default;
    WeakContainer(ProviderContainer& container)
        : container_(&container)
        , alive_(container.aliveToken()) {}

    ProviderContainer* get() const { return alive_.expired() ? nullptr : container_; }
    explicit operator bool() const { return get() != nullptr; }

private:
    ProviderContainer* container_ = nullptr;
    std::weak_ptr<int> alive_;
};

template <typename P> typename P::ElementType& ProviderContainer::elementFor(const P& provider) {
    auto& e = element(provider);
    e.ensureBuilt();
    return static_cast<typename P::ElementType&>(e);
}

template <typename P> typename P::State ProviderContainer::read(const P& provider) {
    auto& e = elementFor(provider);
    typename P::State state = e.state();
    scheduleDisposeCheck(&e);
    return state;
}

template <typename P, typename F>
ProviderSubscription ProviderContainer::listen(const P& provider, F onChange,
                                               bool fireImmediately) {
    auto& e = elementFor(provider);
    const auto id = e.addListener(std::move(onChange));
    if (fireImmediately)
        e.callListener(id);
    return ProviderSubscription(alive_, [&e, id] { e.removeListener(id); });
}

template <typename P> auto& ProviderContainer::notifier(const P& provider) {
    return elementFor(provider).notifier();
}

template <typename P> auto ProviderContainer::future(const P& provider) {
    return elementFor(provider).awaiter();
}

} // namespace zestrel::state

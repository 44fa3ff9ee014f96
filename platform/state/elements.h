/*
 * Caches a provider's state in a typed cell, tells listeners about changes and turns builder
 * failures into stored errors. A rebuild reaches performBuild(), which runs the provider's builder
 * with a Ref to the current BuildScope. Plain cells store the outcome directly; asynchronous ones
 * first show loading, start a coroutine and take its outcome through settle(), which updates the
 * state, queues the resumption of waiters and may plan a retry after an error. The scope links a
 * computation to its cell, so a late result can't overwrite a newer build.
 */
#pragma once

#include "state/async_value.h"
#include "state/ref.h"

#include <concepts>
#include <coroutine>
#include <map>
#include <optional>
#include <QCoroTask>

namespace zestrel::state {

// An element whose state has type S, with typed listeners.
template <typename S> class Element : public ElementBase {
public:
    using Listener = std::function<void(const S&)>;
    using ElementBase::ElementBase;

    const S& state() {
        ensureBuilt();
        // A stored build error wins over an older value that is still in state_.
        if (buildError_)
            std::rethrow_exception(buildError_);
        if (!state_)
            throw ProgrammingError("provider " + provider().name().toStdString() + " has no state");
        return *state_;
    }

    std::uint64_t addListener(Listener listener) {
        const auto id = nextListenerId_++;
        listeners_.emplace(id, std::move(listener));
        listenerAdded();
        return id;
    }
    void removeListener(std::uint64_t id) {
        // Removing an id twice must not lower the listener count twice, so the count follows only
        // a real erase.
        if (listeners_.erase(id) > 0)
            listenerRemoved();
    }
    void callListener(std::uint64_t id) {
        const S snapshot = state();
        if (auto it = listeners_.find(id); it != listeners_.end())
            it->second(snapshot);
    }

protected:
    // Must be true before peekState() is called, which dereferences state_ unchecked.
    bool hasState() const { return state_.has_value(); }
    // The state as it is, without building.
    const S& peekState() const { return *state_; }

    void setState(S next) {
        buildError_ = nullptr;
        // An equal value ends here without a notification, though an earlier build error is
        // already cleared. AsyncValue defines no ==, so for asynchronous elements each call
        // notifies.
        if constexpr (std::equality_comparable<S>) {
            if (state_ && *state_ == next)
                return;
        }
        state_ = std::move(next);
        notify();
    }

    void setBuildError(std::exception_ptr error) { buildError_ = std::move(error); }

private:
    void notify() {
        // Listeners may add or remove listeners, or change this state again: call each one that
        // is still registered, with the state as it was when the change happened.
        const S snapshot = *state_;
        // Ids are collected first, as the map may change during the calls. With ids 1, 2 and 3, if
        // listener 1 removes 2 and adds 4, then 3 is still called, while 2 and 4 are not.
        std::vector<std::uint64_t> ids;
        ids.reserve(listeners_.size());
        for (const auto& entry : listeners_)
            ids.push_back(entry.first);
        for (const auto id : ids) {
            auto it = listeners_.find(id);
            if (it == listeners_.end())
                continue;
            // A copy, so that a listener that removes itself doesn't destroy the function that is
            // running.
            auto listener = it->second;
            listener(snapshot);
        }
    }

    std::optional<S> state_;
    std::exception_ptr buildError_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextListenerId_ = 1;
};

// ---- plain value

template <typename T> class Provider;

template <typename T> class ValueElement final : public Element<T> {
public:
    ValueElement(ProviderContainer& container, const Provider<T>& provider)
        : Element<T>(container, provider)
        , provider_(provider) {}

protected:
    void performBuild(const std::shared_ptr<BuildScope>& scope) override {
        // The failure is stored instead of thrown, so the build counts as done: state() rethrows
        // it on each read, and the builder runs again only after a new markDirty() or rebuild().
        try {
            this->setState(provider_.build(Ref(scope)));
        } catch (...) {
            this->setBuildError(std::current_exception());
        }
    }

private:
    const Provider<T>& provider_;
};

// ---- mutable value

// A mutable value with the operations that change it; watchers see its state.
template <typename S> class StateNotifier {
public:
    using StateType = S;
    explicit StateNotifier(S initial)
        : state_(std::move(initial)) {}
    virtual ~StateNotifier() = default;
    StateNotifier(const StateNotifier&) = delete;
    StateNotifier& operator=(const StateNotifier&) = delete;

    const S& state() const { return state_; }

protected:
    // The value is stored before the callback runs, because the element's callback reads it back
    // through state(). Without an attached element only the value changes.
    void setState(S next) {
        state_ = std::move(next);
        if (onChange_)
            onChange_();
    }

private:
    template <typename N> friend class NotifierElement;
    std::function<void()> onChange_;
    S state_;
};

// A mutable value that anyone holding it may set.
template <typename T> class StateController final : public StateNotifier<T> {
public:
    using StateNotifier<T>::StateNotifier;
    void set(T next) { this->setState(std::move(next)); }
    // The function gets the current state and returns the next one: with 4 held, adding one stores
    // 5 and signals once.
    template <typename F> void update(F change) { set(change(this->state())); }
};

template <typename N> class NotifierProvider;

template <typename N> class NotifierElement final : public Element<typename N::StateType> {
public:
    NotifierElement(ProviderContainer& container, const NotifierProvider<N>& provider)
        : Element<typename N::StateType>(container, provider)
        , provider_(provider) {}
    ~NotifierElement() override { detach(); }

    N& notifier() {
        this->state(); // builds, rethrows a failed build
        return *notifier_;
    }

protected:
    void performBuild(const std::shared_ptr<BuildScope>& scope) override {
        // The old notifier stays in place until the new one is built; without its callback,
        // changes made to it meanwhile no longer reach the listeners.
        detach();
        try {
            auto next = provider_.build(Ref(scope));
            notifier_ = std::move(next);
            // Attached after the build, so changes the notifier made while being constructed went
            // unreported; the setState() below picks up their result.
            notifier_->onChange_ = [this] { this->setState(notifier_->state()); };
            this->setState(notifier_->state());
        } catch (...) {
            this->setBuildError(std::current_exception());
        }
    }

private:
    void detach() {
        if (notifier_)
            notifier_->onChange_ = nullptr;
    }

    const NotifierProvider<N>& provider_;
    std::unique_ptr<N> notifier_;
};

// ---- asynchronous value and stream

template <typename T> struct FutureWaiter {
    std::coroutine_handle<> handle;
    std::optional<AsyncValue<T>> result;
};

template <typename T> class AsyncElement;

// co_await-able settled value of an asynchronous element: the current one when settled,
// else the next one. Throws the provider's error, or ProviderDisposed.
template <typename T> class FutureAwaiter {
public:
    explicit FutureAwaiter(AsyncElement<T>& element)
        : element_(&element) {}

    bool await_ready() {
        // A reload that still shows an old value isn't settled, so the coroutine waits for the new
        // outcome.
        const AsyncValue<T>& current = element_->state();
        if (current.isSettled()) {
            ready_ = current;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> handle) {
        waiter_ = std::make_shared<FutureWaiter<T>>();
        waiter_->handle = handle;
        element_->addWaiter(waiter_);
    }
    T await_resume() {
        // waiter_ is set only when the coroutine was suspended. element_ isn't used here, so the
        // element may be gone by the time of resumption.
        const AsyncValue<T>& result = waiter_ ? *waiter_->result : *ready_;
        return result.requireValue();
    }

private:
    AsyncElement<T>* element_;
    std::optional<AsyncValue<T>> ready_;
    std::shared_ptr<FutureWaiter<T>> waiter_;
};

template <typename T> class AsyncElement : public Element<AsyncValue<T>> {
public:
    using Element<AsyncValue<T>>::Element;
    // The retry timer's task captures this, so it must not outlive the element.
    ~AsyncElement() override { cancelRetry(); }

    FutureAwaiter<T> awaiter() { return FutureAwaiter<T>(*this); }
    void addWaiter(std::shared_ptr<FutureWaiter<T>> waiter) {
        waiters_.push_back(std::move(waiter));
    }
    bool keepsAlive() const override { return !waiters_.empty(); }

    // A result of computation `from`; dropped unless that computation is still the current one.
    void settle(const std::shared_ptr<BuildScope>& from, AsyncValue<T> result) {
        if (from != this->scope() || this->isDisposed())
            return;
        if (result.hasError()) {
            // Listeners then get the error together with the last good value, while awaiting
            // coroutines still get the exception, as requireValue() checks the error first.
            if (this->hasState())
                result = result.withPreviousValue(this->peekState());
            this->setState(result);
            resolveWaiters(result);
            scheduleRetry(result.error());
        } else {
            retries_ = 0;
            this->setState(result);
            resolveWaiters(result);
        }
    }

protected:
    virtual void start(const std::shared_ptr<BuildScope>& scope) = 0;

    void performBuild(const std::shared_ptr<BuildScope>& scope) final {
        cancelRetry();
        // A retry keeps the count of failures; a rebuild for another reason starts a new series.
        if (!retrying_)
            retries_ = 0;
        // Loading is set before start(), because a computation that ends without suspending
        // settles inside start(); in the reverse order, loading would overwrite its result.
        this->setState(this->hasState() ? this->peekState().asReloading()
                                        : AsyncValue<T>::loading());
        start(scope);
    }

    void failWaiters() override {
        cancelRetry();
        resolveWaiters(AsyncValue<T>::error(
            std::make_exception_ptr(ProviderDisposed(this->provider().name()))));
    }

private:
    void resolveWaiters(const AsyncValue<T>& result) {
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& waiter : waiters) {
            waiter->result = result;
            // Resumed from the container's queue, never from inside a state change.
            this->container().post([waiter] { waiter->handle.resume(); });
        }
        // A dispose check made during the wait was turned down by keepsAlive(), so it is asked for
        // again now. The container runs the queued resumptions first.
        if (!waiters.empty() && this->listenerCount() == 0)
            this->container().scheduleDisposeCheck(this);
    }

    void scheduleRetry(const std::exception_ptr& error) {
        const RetryPolicy& policy = this->container().retryPolicy();
        if (!policy.retryable(error))
            return;
        // On the third failure in a row retries_ is 2, so the delay before retry 3 is asked for;
        // no delay means no further retry.
        const auto delay = policy.delayBefore(retries_ + 1);
        if (!delay)
            return;
        ++retries_;
        std::weak_ptr<BuildScope> scope = this->scope();
        retryTask_ = this->container().scheduler().schedule(*delay, [this, scope] {
            retryTask_.reset();
            if (scope.expired() || scope.lock() != this->scope())
                return;
            retrying_ = true;
            this->rebuild();
            retrying_ = false;
        });
    }

    void cancelRetry() {
        if (retryTask_) {
            this->container().scheduler().cancel(*retryTask_);
            retryTask_.reset();
        }
    }

    std::vector<std::shared_ptr<FutureWaiter<T>>> waiters_;
    std::optional<Scheduler::TaskId> retryTask_;
    int retries_ = 0;
    bool retrying_ = false;
};

namespace detail {

// Runs one computation to its end, detached from the element, and hands the result back
// only if the element still waits for this computation.
template <typename T>
QCoro::Task<void> settleWhenDone(QCoro::Task<T> computation, std::weak_ptr<BuildScope> weakScope) {
    std::optional<AsyncValue<T>> result;
    try {
        if constexpr (std::is_void_v<T>)
            co_await computation;
        else
            result = AsyncValue<T>::data(co_await computation);
    } catch (...) {
        result = AsyncValue<T>::error(std::current_exception());
    }
    // Looked up only after the co_await, since the element may have been rebuilt or disposed
    // during it. endScope() clears the pointer in both cases.
    auto scope = weakScope.lock();
    if (!scope || !scope->element || !result)
        co_return;
    if constexpr (!std::is_void_v<T>)
        static_cast<AsyncElement<T>*>(scope->element)->settle(scope, std::move(*result));
}

// A builder that ends normally changes nothing here, because a stream's values arrive through
// StreamRef; only an exception settles the element.
template <typename T>
QCoro::Task<void> failWhenThrown(QCoro::Task<void> computation,
                                 std::weak_ptr<BuildScope> weakScope) {
    try {
        co_await computation;
    } catch (...) {
        const auto error = std::current_exception();
        if (auto scope = weakScope.lock(); scope && scope->element)
            static_cast<AsyncElement<T>*>(scope->element)
                ->settle(scope, AsyncValue<T>::error(error));
    }
}

} // namespace detail

template <typename T> class FutureProvider;
template <typename T> class StreamProvider;

template <typename T> class FutureElement final : public AsyncElement<T> {
public:
    FutureElement(ProviderContainer& container, const FutureProvider<T>& provider)
        : AsyncElement<T>(container, provider)
        , provider_(provider) {}

protected:
    void start(const std::shared_ptr<BuildScope>& scope) override {
        // The catch is for a builder that throws before it returns a task; an exception inside the
        // coroutine arrives through settleWhenDone().
        try {
            detail::settleWhenDone<T>(provider_.build(Ref(scope)), scope);
        } catch (...) {
            this->settle(scope, AsyncValue<T>::error(std::current_exception()));
        }
    }

private:
    const FutureProvider<T>& provider_;
};

// What a stream builder gets: a Ref plus the means to emit values (emitValue) and errors
// (emitError).
template <typename T> class StreamRef : public Ref {
public:
    using Ref::Ref;

    void emitValue(T value) const {
        if (auto* element = target())
            element->settle(scope(), AsyncValue<T>::data(std::move(value)));
    }
    void emitError(std::exception_ptr error) const {
        if (auto* element = target())
            element->settle(scope(), AsyncValue<T>::error(std::move(error)));
    }

private:
    AsyncElement<T>* target() const { return static_cast<AsyncElement<T>*>(scope()->element); }
};

template <typename T> class StreamElement final : public AsyncElement<T> {
public:
    StreamElement(ProviderContainer& container, const StreamProvider<T>& provider)
        : AsyncElement<T>(container, provider)
        , provider_(provider) {}

protected:
    void start(const std::shared_ptr<BuildScope>& scope) override {
        try {
            // Each emitted value settles the element: the first ends loading and resumes the
            // waiters, later ones replace the state directly.
            detail::failWhenThrown<T>(provider_.build(StreamRef<T>(scope)), scope);
        } catch (...) {
            this->settle(scope, AsyncValue<T>::error(std::current_exception()));
        }
    }

private:
    const StreamProvider<T>& provider_;
};

} // namespace zestrel::state

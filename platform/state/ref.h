#pragma once

#include "state/provider_container.h"

#include <concepts>
#include <memory>

namespace zestrel::state {

template <typename P, typename R> struct Selector;

// What a builder gets: access to other providers on behalf of one computation. Cheap to copy;
// a coroutine builder takes it by value and may keep using it after a co_await. Once that
// computation is superseded or disposed, every use throws ProviderDisposed.
class Ref {
public:
    explicit Ref(std::shared_ptr<BuildScope> scope)
        : scope_(std::move(scope)) {}

    // Whether this computation is still the element's current one.
    bool mounted() const { return scope_->element != nullptr; }
    ProviderContainer& container() const { return *live().container; }

    // The provider's state; this computation is redone whenever it changes.
    template <typename P> typename P::State watch(const P& provider) const {
        auto& source = dependOn(provider);
        subscribe(source,
                  [self = scope_->element](const typename P::State&) { self->markDirty(); });
        return source.state();
    }

    // Redone only when the selected part of the provider's state changes.
    template <typename P, typename R> R watch(const Selector<P, R>& selector) const {
        auto& source = dependOn(selector.provider);
        auto last = std::make_shared<R>(selector.select(source.state()));
        subscribe(source, [self = scope_->element, last,
                           select = selector.select](const typename P::State& state) {
            R next = select(state);
            if (!(next == *last)) {
                *last = std::move(next);
                self->markDirty();
            }
        });
        return *last;
    }

    // Waits for the settled value of an asynchronous provider and redoes this computation
    // when that provider changes.
    template <typename P> auto watchFuture(const P& provider) const {
        auto& source = dependOn(provider);
        subscribe(source,
                  [self = scope_->element](const typename P::State&) { self->markDirty(); });
        return source.awaiter();
    }

    template <typename P> typename P::State read(const P& provider) const {
        return live().container->read(provider);
    }
    template <typename P> auto readFuture(const P& provider) const {
        return live().container->future(provider);
    }
    template <typename P> auto& notifier(const P& provider) const {
        return live().container->notifier(provider);
    }

    // Calls `onChange` with each new state of the provider while this computation lasts.
    template <typename P, typename F> void listen(const P& provider, F onChange) const {
        auto& source = live().container->elementFor(provider);
        subscribe(source, std::move(onChange));
    }

    void invalidate(const ProviderBase& provider) const { live().container->invalidate(provider); }
    void invalidateSelf() const { live().element->markDirty(); }
    // Runs when this computation ends: on rebuild, on disposal, at container teardown.
    void onDispose(std::function<void()> callback) const {
        live().onDispose.push_back(std::move(callback));
    }

protected:
    BuildScope& live() const {
        if (!scope_->element)
            throw ProviderDisposed(QStringLiteral("a finished computation"));
        return *scope_;
    }
    const std::shared_ptr<BuildScope>& scope() const { return scope_; }

private:
    // Watching something that is itself still being built means a dependency cycle; checked
    // before its state is touched.
    template <typename P> typename P::ElementType& dependOn(const P& provider) const {
        auto& source = live().container->elementFor(provider);
        live().element->noteDependency(source);
        return source;
    }

    template <typename E, typename F> void subscribe(E& source, F onChange) const {
        BuildScope& scope = live();
        const auto id = source.addListener(std::move(onChange));
        scope.subscriptions.push_back([&source, id] { source.removeListener(id); });
    }

    std::shared_ptr<BuildScope> scope_;
};

} // namespace zestrel::state

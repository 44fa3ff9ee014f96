#pragma once

// Provider declarations. A provider is declared once, as a named constant, and computed
// lazily inside a ProviderContainer:
//
//   inline const FutureProvider<int> answerProvider{
//       "answerProvider", [](Ref ref) -> QCoro::Task<int> { co_return 42; }};
//
// Coroutine builders take their Ref by value and capture nothing.

#include "state/elements.h"

#include <map>
#include <type_traits>

namespace zestrel::state {

using Lifetime = ProviderBase::Lifetime;

// A provider's state seen through a projection: watchers are rebuilt only when the projected
// value changes.
template <typename P, typename R> struct Selector {
    const P& provider;
    std::function<R(const typename P::State&)> select;
};

template <typename Self> class SelectableProvider {
public:
    template <typename F> auto select(F projection) const {
        using Self_ = Self;
        using R = std::decay_t<std::invoke_result_t<F, const typename Self_::State&>>;
        return Selector<Self_, R>{static_cast<const Self_&>(*this), std::move(projection)};
    }
};

// A plain value.
template <typename T>
class Provider final : public ProviderBase, public SelectableProvider<Provider<T>> {
public:
    using State = T;
    using ElementType = ValueElement<T>;
    using RefType = Ref;
    using Builder = std::function<T(Ref)>;

    Provider(QString name, Builder builder, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime)
        , builder_(std::move(builder)) {}

    T build(Ref ref) const { return builder_(std::move(ref)); }
    std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
        return std::make_unique<ElementType>(container, *this);
    }

private:
    Builder builder_;
};

// A mutable value held by a notifier of type N (a StateNotifier).
template <typename N>
class NotifierProvider : public ProviderBase, public SelectableProvider<NotifierProvider<N>> {
public:
    using State = typename N::StateType;
    using ElementType = NotifierElement<N>;
    using RefType = Ref;
    using Builder = std::function<std::unique_ptr<N>(Ref)>;

    NotifierProvider(QString name, Builder builder, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime)
        , builder_(std::move(builder)) {}

    std::unique_ptr<N> build(Ref ref) const { return builder_(std::move(ref)); }
    std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
        return std::make_unique<ElementType>(container, *this);
    }

private:
    Builder builder_;
};

// A mutable value that anyone may set: notifier(provider).set(value).
template <typename T> class StateProvider final : public NotifierProvider<StateController<T>> {
public:
    using Initial = std::function<T(Ref)>;

    StateProvider(QString name, Initial initial, Lifetime lifetime = Lifetime::KeepAlive)
        : NotifierProvider<StateController<T>>(
              std::move(name),
              [initial = std::move(initial)](Ref ref) {
                  return std::make_unique<StateController<T>>(initial(std::move(ref)));
              },
              lifetime) {}
};

// An asynchronous value computed by a coroutine.
template <typename T>
class FutureProvider final : public ProviderBase, public SelectableProvider<FutureProvider<T>> {
public:
    using ValueType = T;
    using State = AsyncValue<T>;
    using ElementType = FutureElement<T>;
    using RefType = Ref;
    using Builder = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(QString name, Builder builder, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime)
        , builder_(std::move(builder)) {}

    QCoro::Task<T> build(Ref ref) const { return builder_(std::move(ref)); }
    std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
        return std::make_unique<ElementType>(container, *this);
    }

private:
    Builder builder_;
};

// A stream of values: the builder emits through its StreamRef for as long as the element
// lives, and registers with onDispose what ends the stream.
template <typename T>
class StreamProvider final : public ProviderBase, public SelectableProvider<StreamProvider<T>> {
public:
    using ValueType = T;
    using State = AsyncValue<T>;
    using ElementType = StreamElement<T>;
    using RefType = StreamRef<T>;
    using Builder = std::function<QCoro::Task<void>(StreamRef<T>)>;

    StreamProvider(QString name, Builder builder, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime)
        , builder_(std::move(builder)) {}

    QCoro::Task<void> build(StreamRef<T> ref) const { return builder_(std::move(ref)); }
    std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
        return std::make_unique<ElementType>(container, *this);
    }

private:
    Builder builder_;
};

// Providers parameterised by an argument: family(arg) is the provider for that argument, the
// same object for equal arguments.
template <typename P, typename Arg> class ProviderFamily {
public:
    using Builder = std::function<std::invoke_result_t<typename P::Builder, typename P::RefType>(
        typename P::RefType, Arg)>;

    ProviderFamily(QString name, Builder builder, Lifetime lifetime = Lifetime::AutoDispose)
        : name_(std::move(name))
        , builder_(std::move(builder))
        , lifetime_(lifetime) {}

    const P& operator()(const Arg& arg) const {
        auto it = members_.find(arg);
        if (it == members_.end()) {
            auto member = std::make_unique<P>(
                memberName(arg),
                [builder = builder_, arg](typename P::RefType ref) {
                    return builder(std::move(ref), arg);
                },
                lifetime_);
            it = members_.emplace(arg, std::move(member)).first;
        }
        return *it->second;
    }

private:
    QString memberName(const Arg& arg) const {
        if constexpr (std::is_convertible_v<Arg, QString>)
            return name_ + QLatin1Char('(') + QString(arg) + QLatin1Char(')');
        else
            return name_ + QStringLiteral("(…)");
    }

    QString name_;
    Builder builder_;
    Lifetime lifetime_;
    mutable std::map<Arg, std::unique_ptr<P>> members_;
};

// Overrides, for ProviderContainer::Options::overrides: the container computes `provider` with
// `builder` instead of the provider's own, with the same name and lifetime.
template <typename P>
requires std::is_constructible_v<P, QString, typename P::Builder, Lifetime>
    ProviderOverride overrideWith(const P& provider, typename P::Builder builder) {
    const Lifetime lifetime = provider.autoDispose() ? Lifetime::AutoDispose : Lifetime::KeepAlive;
    return {&provider, std::make_shared<P>(provider.name(), std::move(builder), lifetime)};
}

// A mutable value (a StateProvider too) built by another notifier.
template <typename N>
ProviderOverride overrideWith(const NotifierProvider<N>& provider,
                              typename NotifierProvider<N>::Builder builder) {
    const Lifetime lifetime = provider.autoDispose() ? Lifetime::AutoDispose : Lifetime::KeepAlive;
    return {&provider,
            std::make_shared<NotifierProvider<N>>(provider.name(), std::move(builder), lifetime)};
}

// A plain provider that holds `value`.
template <typename T> ProviderOverride overrideWithValue(const Provider<T>& provider, T value) {
    return overrideWith(provider, [value = std::move(value)](Ref) { return value; });
}

template <typename T, typename Arg>
using FutureProviderFamily = ProviderFamily<FutureProvider<T>, Arg>;
template <typename T, typename Arg>
using StreamProviderFamily = ProviderFamily<StreamProvider<T>, Arg>;
template <typename T, typename Arg> using ProviderFamilyOf = ProviderFamily<Provider<T>, Arg>;

} // namespace zestrel::state

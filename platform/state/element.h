#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <QString>
#include <stdexcept>
#include <vector>

namespace zestrel::state {

class ElementBase;
class ProviderContainer;

// A provider was disposed (or its computation superseded) while someone still waited for it.
class ProviderDisposed : public std::runtime_error {
public:
    explicit ProviderDisposed(const QString& provider);
};

// One computation of one element. Refs handed to a builder point here; once the element is
// rebuilt or disposed, `element` is cleared and everything the old computation still does is
// dropped.
struct BuildScope {
    ProviderContainer* container = nullptr;
    ElementBase* element = nullptr;
    std::vector<std::function<void()>> onDispose;
    std::vector<std::function<void()>> subscriptions; // closers of what this build listens to
};

class ProviderBase {
public:
    enum class Lifetime { KeepAlive, AutoDispose };

    ProviderBase(QString name, Lifetime lifetime)
        : name_(std::move(name))
        , lifetime_(lifetime) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const QString& name() const { return name_; }
    bool autoDispose() const { return lifetime_ == Lifetime::AutoDispose; }
    virtual std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const = 0;

private:
    QString name_;
    Lifetime lifetime_;
};

// The cached cell of one provider inside one container.
class ElementBase {
public:
    ElementBase(ProviderContainer& container, const ProviderBase& provider);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const ProviderBase& provider() const { return provider_; }
    // The provider this element stands for in its container: provider() itself, or the one
    // that provider() replaces through an override.
    const ProviderBase& origin() const { return origin_ ? *origin_ : provider_; }
    void setOrigin(const ProviderBase& origin) { origin_ = &origin; }
    ProviderContainer& container() const { return container_; }
    int depth() const { return depth_; }
    bool isDirty() const { return dirty_; }
    std::size_t listenerCount() const { return listenerCount_; }

    // Builds when never built or marked dirty; throws on a dependency cycle.
    void ensureBuilt();
    // A dependency changed or someone invalidated this cell.
    void markDirty();
    // Computes again now, whether dirty or not.
    void rebuild();
    // Ends the current computation for good; the container drops the element afterwards.
    void dispose();
    bool isDisposed() const { return disposed_; }
    // Something other than a listener still needs this element (someone awaits its value).
    virtual bool keepsAlive() const { return false; }

    // Records that the running build depends on `source`.
    void noteDependency(const ElementBase& source);

protected:
    virtual void performBuild(const std::shared_ptr<BuildScope>& scope) = 0;
    // Ends waits for this element's value when it goes away.
    virtual void failWaiters() {}
    void listenerAdded();
    void listenerRemoved();
    const std::shared_ptr<BuildScope>& scope() const { return scope_; }

private:
    void endScope();

    ProviderContainer& container_;
    const ProviderBase& provider_;
    const ProviderBase* origin_ = nullptr;
    std::shared_ptr<BuildScope> scope_;
    std::size_t listenerCount_ = 0;
    int depth_ = 0;
    bool dirty_ = true;
    bool building_ = false;
    bool disposed_ = false;
};

} // namespace zestrel::state

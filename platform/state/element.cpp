/*
 * Runs the life of one provider cell, which is built on demand, marked dirty when a dependency
 * changes, and parted from its old scope before each rebuild and on disposal. markDirty() only
 * queues the work with the container, while rebuild() opens a new scope at once and hands it to
 * performBuild().
 */
#include "state/element.h"

#include "state/provider_container.h"
#include "state/retry_policy.h"

namespace zestrel::state {

ProviderDisposed::ProviderDisposed(const QString& provider)
    : std::runtime_error("provider " + provider.toStdString() + " was disposed") {}

ElementBase::ElementBase(ProviderContainer& container, const ProviderBase& provider)
    : container_(container)
    , provider_(provider) {}

ElementBase::~ElementBase() = default;

void ElementBase::ensureBuilt() {
    if (dirty_)
        rebuild();
}

void ElementBase::markDirty() {
    if (dirty_ || disposed_)
        return;
    dirty_ = true;
    container_.scheduleRebuild(this);
}

void ElementBase::rebuild() {
    if (disposed_)
        throw ProviderDisposed(provider_.name());
    if (building_)
        throw ProgrammingError("provider " + provider_.name().toStdString() + " depends on itself");
    building_ = true;
    // Cleared before the build, so that a markDirty() arriving during it is kept and queues
    // another build.
    dirty_ = false;
    endScope();
    depth_ = 0;
    scope_ = std::make_shared<BuildScope>();
    scope_->container = &container_;
    scope_->element = this;
    const auto scope = scope_;
    try {
        performBuild(scope);
    } catch (...) {
        building_ = false;
        throw;
    }
    building_ = false;
}

void ElementBase::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    endScope();
    failWaiters();
}

void ElementBase::noteDependency(const ElementBase& source) {
    if (source.building_)
        throw ProgrammingError("dependency cycle between " + provider_.name().toStdString() +
                               " and " + source.provider_.name().toStdString());
    // Sources at depths 0 and 2 give this element depth 3; the container rebuilds shallower
    // elements first.
    depth_ = std::max(depth_, source.depth_ + 1);
}

void ElementBase::listenerAdded() {
    ++listenerCount_;
}

void ElementBase::listenerRemoved() {
    --listenerCount_;
    if (listenerCount_ == 0 && provider_.autoDispose())
        container_.scheduleDisposeCheck(this);
}

void ElementBase::endScope() {
    if (!scope_)
        return;
    const auto scope = std::move(scope_);
    scope_.reset();
    // Cut before the closers and callbacks run, so the old computation is already detached from
    // the element when they do.
    scope->element = nullptr;
    auto subscriptions = std::move(scope->subscriptions);
    for (auto& close : subscriptions)
        close();
    auto callbacks = std::move(scope->onDispose);
    for (auto& callback : callbacks)
        callback();
}

} // namespace zestrel::state

/*
 * Creates provider cells on first use and works off their rebuilds, disposals and posted tasks in
 * one loop. Adding work schedules a drain through Qt's event loop unless one is already pending;
 * flush() then calls runOne() until nothing is left, including work added on the way. Elements are
 * keyed by the provider asked for, even when an override builds them. The two pending sets hold
 * raw pointers, so an element must leave them before it is destroyed.
 */
#include "state/provider_container.h"

#include <algorithm>

namespace zestrel::state {

ProviderContainer::ProviderContainer()
    : ProviderContainer(Options{}) {}

ProviderContainer::ProviderContainer(Options options)
    : scheduler_(options.scheduler)
    , retry_(std::move(options.retry)) {
    for (ProviderOverride& entry : options.overrides)
        overrides_[entry.provider] = std::move(entry.replacement);
    if (!scheduler_) {
        ownScheduler_ = std::make_unique<QtScheduler>();
        scheduler_ = ownScheduler_.get();
    }
}

ProviderContainer::~ProviderContainer() {
    // From here element() throws, so a dispose callback can't add to elements_ during the loop
    // below, and post() only fills tasks_, which is emptied by hand.
    tearingDown_ = true;
    // End every computation while all elements still exist (their subscriptions point at each
    // other), then let waiting coroutines run to their end before the elements go.
    for (auto& [provider, element] : elements_)
        element->dispose();
    while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
    }
    pendingRebuild_.clear();
    pendingDisposeCheck_.clear();
    elements_.clear();
    // Subscriptions that outlive the container now close without calling into an element.
    alive_.reset();
}

ElementBase& ProviderContainer::element(const ProviderBase& provider) {
    if (tearingDown_)
        throw ProviderDisposed(provider.name());
    auto it = elements_.find(&provider);
    if (it == elements_.end()) {
        const auto replaced = overrides_.find(&provider);
        std::unique_ptr<ElementBase> created = replaced == overrides_.end()
                                                   ? provider.createElement(*this)
                                                   : replaced->second->createElement(*this);
        // Disposal finds the map entry by origin(), since the element's own provider() is the
        // replacement when overridden.
        created->setOrigin(provider);
        it = elements_.emplace(&provider, std::move(created)).first;
    }
    return *it->second;
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
    if (auto it = elements_.find(&provider); it != elements_.end())
        it->second->markDirty();
}

bool ProviderContainer::exists(const ProviderBase& provider) const {
    return elements_.count(&provider) > 0;
}

void ProviderContainer::scheduleRebuild(ElementBase* element) {
    if (tearingDown_)
        return;
    pendingRebuild_.insert(element);
    scheduleDrain();
}

void ProviderContainer::scheduleDisposeCheck(ElementBase* element) {
    if (tearingDown_ || !element->provider().autoDispose())
        return;
    pendingDisposeCheck_.insert(element);
    scheduleDrain();
}

void ProviderContainer::post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    if (!tearingDown_)
        scheduleDrain();
}

void ProviderContainer::scheduleDrain() {
    if (drainScheduled_)
        return;
    drainScheduled_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            // Reset before the work runs, so that work added from a nested event loop can schedule
            // its own drain.
            drainScheduled_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

void ProviderContainer::flush() {
    while (runOne()) {
    }
}

// One step of queued work: resumptions first, then rebuilds from the shallowest element down
// (so an element that depends on several changed ones is built once, after all of them),
// then disposals.
bool ProviderContainer::runOne() {
    if (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
        return true;
    }
    if (!pendingRebuild_.empty()) {
        auto next = std::min_element(
            pendingRebuild_.begin(), pendingRebuild_.end(),
            [](const ElementBase* a, const ElementBase* b) { return a->depth() < b->depth(); });
        ElementBase* element = *next;
        // Taken out first, so that the element can be queued again if it is marked dirty during
        // its rebuild.
        pendingRebuild_.erase(next);
        // Nobody listens: it is computed again when it is next read.
        if (element->isDirty() && element->listenerCount() > 0)
            element->rebuild();
        return true;
    }
    if (!pendingDisposeCheck_.empty()) {
        ElementBase* element = *pendingDisposeCheck_.begin();
        pendingDisposeCheck_.erase(pendingDisposeCheck_.begin());
        // Checked again now, because a listener or waiter may have arrived since the check was
        // queued.
        if (element->listenerCount() == 0 && !element->keepsAlive()) {
            pendingRebuild_.erase(element);
            // Leaves the map before dispose(), so that a dispose callback asking for this provider
            // gets a fresh element instead of the one being ended.
            auto owned = std::move(elements_.at(&element->origin()));
            elements_.erase(&element->origin());
            owned->dispose();
        }
        return true;
    }
    return false;
}

} // namespace zestrel::state

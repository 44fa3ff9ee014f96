#pragma once

#include "core/providers.h"
#include "state/provider_container.h"
#include "state/providers.h"

#include <functional>
#include <optional>
#include <QList>
#include <QString>

namespace zestrel {

// Follows a live family list (mealPlanProvider, shoppingListProvider) for a screen. States pass
// on unchanged, so after an own change the last list stays while the new one loads; but after a
// switch of the active family the reload shows as loading, never as the other family's list.
template <typename Record> class FamilyListFollower {
public:
    using Value = state::AsyncValue<QList<Record>>;
    using Handler = std::function<void(const Value&)>;

    void start(state::ProviderContainer& container,
               const state::StreamProvider<QList<Record>>& provider, Handler handler) {
        handler_ = std::move(handler);
        container_ = &container;
        subscription_ = container.listen(
            provider, [this](const Value& value) { deliver(value); }, true);
    }
    void stop() { subscription_.close(); }

private:
    void deliver(const Value& value) {
        const std::optional<QString> family = activeFamily();
        if (value.isLoading() && shownFamily_ && *shownFamily_ != family) {
            handler_(Value::loading());
            return;
        }
        if (value.isSettled())
            shownFamily_ = family;
        handler_(value);
    }

    std::optional<QString> activeFamily() const {
        const auto id = container_->read(currentFamilyIdProvider);
        const std::optional<QString>* value = id.valueOrNull();
        return value ? *value : std::nullopt;
    }

    state::ProviderContainer* container_ = nullptr;
    Handler handler_;
    state::ProviderSubscription subscription_;
    // The family whose list was shown last; empty before the first settled state.
    std::optional<std::optional<QString>> shownFamily_;
};

} // namespace zestrel

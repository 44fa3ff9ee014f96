#pragma once

#include "core/ui_service.h"
#include "state/provider_container.h"

namespace zestrel {

// The run's shared pieces, for objects that QML creates and so cannot be handed them: the
// application-wide provider container and the UI service. Both throw std::logic_error when no
// AppScope is installed.
state::ProviderContainer& appContainer();
UiService& uiService();
bool hasAppScope();

// Installs a container and a UI service for as long as it lives (QuirloApp for the real run,
// tests for theirs). Scopes nest: destroying one restores the one it covered.
class AppScope {
public:
    AppScope(state::ProviderContainer& container, UiService& ui);
    ~AppScope();
    AppScope(const AppScope&) = delete;
    AppScope& operator=(const AppScope&) = delete;

private:
    state::ProviderContainer* previousContainer_;
    UiService* previousUi_;
};

} // namespace zestrel

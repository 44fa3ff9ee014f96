/*
 * Defines the provider of the UI service; its builder only throws, so the container must override
 * it before a read.
 */
#include "core/ui_service.h"

#include <stdexcept>

namespace zestrel {

const state::Provider<std::shared_ptr<UiService>> uiServiceProvider{
    "uiServiceProvider", [](state::Ref) -> std::shared_ptr<UiService> {
        throw std::logic_error("uiServiceProvider: this container was made without a UI service "
                               "(ProviderContainer::Options::overrides)");
    }};

} // namespace zestrel

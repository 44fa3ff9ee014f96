/*
 * Defines the handles through which screens reach system services. Four of them share a factory
 * whose body only throws, so they work solely in a container that overrides them; the clipboard
 * builds its own implementation.
 */
#include "core/platform_services.h"

#include <stdexcept>
#include <string>

namespace zestrel {

namespace {

template <typename Service>
state::Provider<std::shared_ptr<Service>> runServiceProvider(const char* name) {
    // The lambda keeps the bare pointer and reads it only when the provider is built, so `name`
    // must live as long as the provider. The string literals passed below do.
    return {QString::fromLatin1(name), [name](state::Ref) -> std::shared_ptr<Service> {
                throw std::logic_error(std::string(name) +
                                       ": this container was made without this service "
                                       "(ProviderContainer::Options::overrides)");
            }};
}

} // namespace

const state::Provider<std::shared_ptr<services::KeepAwake>> keepAwakeProvider =
    runServiceProvider<services::KeepAwake>("keepAwakeProvider");
const state::Provider<std::shared_ptr<services::ShareFacility>> shareFacilityProvider =
    runServiceProvider<services::ShareFacility>("shareFacilityProvider");
const state::Provider<std::shared_ptr<services::Attention>> attentionProvider =
    runServiceProvider<services::Attention>("attentionProvider");
const state::Provider<std::shared_ptr<services::FileChooser>> fileChooserProvider =
    runServiceProvider<services::FileChooser>("fileChooserProvider");
const state::Provider<std::shared_ptr<services::Clipboard>> clipboardProvider{
    "clipboardProvider", [](state::Ref) -> std::shared_ptr<services::Clipboard> {
        return std::make_shared<services::SystemClipboard>();
    }};

} // namespace zestrel

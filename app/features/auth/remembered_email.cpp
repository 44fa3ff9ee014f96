#include "features/auth/remembered_email.h"

#include "core/preferences.h"
#include "core/providers.h"

namespace zestrel {

QString rememberedEmail(state::ProviderContainer& container) {
    return container.read(preferencesProvider)
        ->string(lastEmailPreferenceKey())
        .value_or(QString());
}

QCoro::Task<void> rememberEmail(state::WeakContainer container, QString email) {
    state::ProviderContainer* live = container.get();
    if (!live)
        co_return;
    // Held here: the store must outlive the write even if the run ends meanwhile.
    const auto preferences = live->read(preferencesProvider);
    try {
        co_await preferences->setString(lastEmailPreferenceKey(), std::move(email));
    } catch (const std::exception&) {
    }
}

} // namespace zestrel

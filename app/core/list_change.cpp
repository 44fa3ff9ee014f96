/*
 * Awaits a change, then refetches the list or shows a notice, checking first that the container
 * and owner still exist.
 */
#include "core/list_change.h"

#include "core/error_text.h"
#include "core/ui_service.h"

#include <optional>

namespace zestrel {

QCoro::Task<bool> runListChange(QObject* owner, state::WeakContainer container,
                                const state::ProviderBase& list, QCoro::Task<void> change) {
    const QPointer<QObject> shown(owner);
    std::optional<QString> failure;
    try {
        co_await std::move(change);
    } catch (...) {
        failure = QStringLiteral("Fehler: ") + errorText(std::current_exception());
    }
    // The run may end during the await; the result is then false even if the change succeeded.
    state::ProviderContainer* live = container.get();
    if (!live)
        co_return false;
    if (!failure) {
        // Done without asking for the owner.
        live->invalidate(list);
        co_return true;
    }
    if (shown) {
        try {
            live->read(uiServiceProvider)->showNotice(*failure);
        } catch (const std::exception&) {
            // The run is ending: nobody is left to read it.
        }
    }
    co_return false;
}

} // namespace zestrel

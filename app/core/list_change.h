#pragma once

#include "state/provider_container.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace zestrel {

// One change of a live family list made by this user: awaits `change`, then invalidates `list`
// so that it is fetched again at once. A failure leaves the list as it is and shows the notice
// "Fehler: " + its text, provided `owner` (the screen or tile) still exists. True on success.
QCoro::Task<bool> runListChange(QObject* owner, state::WeakContainer container,
                                const state::ProviderBase& list, QCoro::Task<void> change);

} // namespace zestrel

#pragma once

#include "state/provider_container.h"

#include <QCoroTask>
#include <QString>

namespace zestrel {

// The e-mail address of the latest sign-in or registration on this computer (a convenience,
// nothing secret: the password is never kept). Empty when there is none.
QString rememberedEmail(state::ProviderContainer& container);

// Keeps `email` for the next sign-in form. Quiet: a store that cannot be written costs the user
// a prefilled field, not the sign-in.
QCoro::Task<void> rememberEmail(state::WeakContainer container, QString email);

} // namespace zestrel

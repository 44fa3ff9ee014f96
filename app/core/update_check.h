#pragma once

#include "data/models/app_version_info.h"
#include "data/repositories/update_repository.h"
#include "state/providers.h"

#include <optional>

namespace zestrel {

extern const state::Provider<UpdateRepository> updateRepositoryProvider;

// The published version when it is newer than the app's own (appVersionProvider), else none.
// Asked once per build; a failure leaves it in its error state (no banner, no message).
extern const state::FutureProvider<std::optional<AppVersionInfo>> updateInfoProvider;

// Whether the banner's download button may open `address`: http and https only.
bool isDownloadAddress(const QString& address);

} // namespace zestrel

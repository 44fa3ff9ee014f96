/*
 * Compares the latest published version with the app's own and offers it only when it is newer.
 * The repository comes from the backend client's provider, so a container without that client
 * fails here too.
 */
#include "core/update_check.h"

#include "core/app_version.h"
#include "core/supabase_client.h"

#include <QUrl>

namespace zestrel {

const state::Provider<UpdateRepository> updateRepositoryProvider{
    "updateRepositoryProvider",
    [](state::Ref ref) { return UpdateRepository(*ref.watch(supabaseClientProvider)); }};

const state::FutureProvider<std::optional<AppVersionInfo>> updateInfoProvider{
    "updateInfoProvider",
    [](state::Ref ref) -> QCoro::Task<std::optional<AppVersionInfo>> {
        // Both providers are read before the co_await, and the local repository stays in the
        // coroutine's frame while the fetch runs.
        const UpdateRepository repository = ref.watch(updateRepositoryProvider);
        const QString own = ref.read(appVersionProvider);
        const std::optional<AppVersionInfo> latest = co_await repository.fetchLatestVersion();
        if (latest && latest->isNewerThan(own))
            co_return latest;
        co_return std::nullopt;
    },
    state::Lifetime::AutoDispose};

bool isDownloadAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace zestrel

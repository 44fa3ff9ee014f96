#pragma once

#include "data/models/app_version_info.h"

#include <optional>
#include <QCoroTask>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// The published version of the Windows program in the backend table "app_versions". Holds no
// state; catches nothing.
class UpdateRepository {
public:
    explicit UpdateRepository(supabase::SupabaseClient& client)
        : client_(&client) {}

    // The row of platform "windows", none when there is none. More than one row fails.
    QCoro::Task<std::optional<AppVersionInfo>> fetchLatestVersion() const;

private:
    supabase::SupabaseClient* client_;
};

} // namespace zestrel

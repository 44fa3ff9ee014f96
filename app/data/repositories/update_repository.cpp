/*
 * Asks the backend for a single row and turns it into a version record. The task carries errors
 * from the request or the parsing on to its caller.
 */
#include "data/repositories/update_repository.h"

#include "data/models/json.h"
#include "data/models/row_value.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>

namespace zestrel {

QCoro::Task<std::optional<AppVersionInfo>> UpdateRepository::fetchLatestVersion() const {
    const Json row = co_await client_->from(QStringLiteral("app_versions"))
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("platform"), QStringLiteral("windows"))
                         .maybeSingle()
                         .execute();
    // Absence arrives as JSON null and must be sorted out before parsing.
    if (row.is_null())
        co_return std::nullopt;
    co_return AppVersionInfo::fromJson(row);
}

} // namespace zestrel

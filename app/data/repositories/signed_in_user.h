#pragma once

#include "data/models/json.h"

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// The "created_by" of a new row: the signed-in user's id as the backend client knows it now,
// JSON null when nobody is signed in (the row rules then refuse the row).
Json signedInUserId(const supabase::SupabaseClient& client);

} // namespace zestrel

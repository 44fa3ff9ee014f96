/*
 * Reads the client's auth state anew on each call and turns the id into UTF-8 JSON text.
 */
#include "data/repositories/signed_in_user.h"

#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>

namespace zestrel {

Json signedInUserId(const supabase::SupabaseClient& client) {
    if (const auto user = client.auth().currentUser())
        return Json(user->id.toStdString());
    return Json(nullptr);
}

} // namespace zestrel

#pragma once

#include "fixture_family.h"
#include "supabase/supabase_client.h"

#include <map>
#include <memory>
#include <QString>

namespace zestrel::screenshots {

// The fixture family's recipes written into `familyId` by the signed-in user of `client`, as the
// app saves them (photo first, then the row), last first so that the list shows them in the
// order of the file (a second apart); the user's favourites marked. The stored recipes by title.
std::map<QString, Recipe> seedRecipes(supabase::SupabaseClient& client, const QString& familyId,
                                      const fixture::FixtureFamily& family);

// Another person on the same backend, with a client and a session of their own.
struct Person {
    std::shared_ptr<supabase::SupabaseClient> client;
    QString userId;
};
Person signUpPerson(const QString& backendUrl, const QByteArray& anonKey, const QString& name);

// A fresh address for `name` on every run.
QString freshEmail(const QString& name);

} // namespace zestrel::screenshots

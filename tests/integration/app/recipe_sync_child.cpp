// A process that runs one full recipe sync into a cache file and exits; the crash test kills it
// in the middle. Arguments: backend URL, public key, e-mail, password, family id, cache file.
// Prints "answered" when the backend's list has arrived (the cache part begins) and "synced"
// at the end.

#include "data/local/app_database.h"
#include "data/repositories/recipe_repository.h"
#include "data/repositories/recipe_sync_service.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"

#include <cstdio>
#include <QCoreApplication>

using namespace zestrel;

namespace {

class AnnouncingHttpClient final : public supabase::HttpClient {
public:
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const bool listRead = request.url.path() == QLatin1String("/rest/v1/recipes");
        supabase::HttpResponse response = co_await inner_.send(std::move(request));
        if (listRead) {
            std::puts("answered");
            std::fflush(stdout);
        }
        co_return response;
    }

private:
    supabase::NetworkHttpClient inner_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: recipe_sync_child URL KEY EMAIL PASSWORD FAMILY FILE\n");
        return 2;
    }
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<AnnouncingHttpClient>();
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    supabase::SupabaseClient client(QUrl(args[1]), args[2].toUtf8(), options);
    try {
        testing::awaitTask(client.initialize());
        testing::awaitTask(client.auth().signInWithPassword(args[3], args[4]));
        AppDatabase db(args[6]);
        const RecipeRepository recipes(client);
        RecipeSyncService service(client, recipes, db);
        testing::awaitTask(service.fullSync(args[5]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sync failed: %s\n", error.what());
        return 1;
    }
    std::puts("synced");
    std::fflush(stdout);
    return 0;
}

#pragma once

#include "core/screen.h"
#include "state/provider_container.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"
#include "support/recording_ui_service.h"
#include "support/request_log.h"
#include "support/test_backend.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace zestrel::testing {

inline const QString testPassword = QStringLiteral("geheim123");

// A fresh address: tests on the suite's backend never meet each other's accounts.
QString uniqueEmail(const QString& name);

// A backend client of its own, set up as the app's (the diagnostic client over the network,
// requests logged), for a second person in a test.
std::unique_ptr<supabase::SupabaseClient> standaloneClient(const TestBackend& backend,
                                                           std::shared_ptr<RequestLog> log);

// How the app's client of an AppFixture reaches the network and keeps its session.
struct AppClientOptions {
    // Put between the app's diagnostic client and the logged network (a GatedHttpClient, say).
    std::function<std::unique_ptr<supabase::HttpClient>(std::unique_ptr<supabase::HttpClient>)>
        network;
    std::shared_ptr<supabase::SessionStorage> sessionStorage; // empty: kept in memory
    supabase::AuthOptions auth;
};

// An app against a running backend: the suite's zestrel-backend (TestBackend), a backend client
// made as the app makes its own (initSupabase, a logged network below it), and containers that
// hold that client and a recording UI service the way the run's container holds its services.
class AppFixture {
public:
    explicit AppFixture(QStringList backendArguments = {});
    ~AppFixture();

    // Joins or starts the backend and makes the client; false with error() otherwise.
    bool start(AppClientOptions options = {});
    // Drops the container and the client (the end of a test case or program).
    void stop();
    // A new client in place of the old one, as after a restart of the app: same backend, same
    // session storage. Containers made before keep the old client.
    bool restart();
    const QString& error() const { return error_; }

    TestBackend& backend() { return backend_; }
    supabase::SupabaseClient& client() const { return *client_; }
    const std::shared_ptr<supabase::SupabaseClient>& sharedClient() const { return client_; }
    RequestLog& log() const { return *log_; }
    const std::shared_ptr<RequestLog>& sharedLog() const { return log_; }
    RecordingUiService& ui() const { return *ui_; }

    // What a container needs to be the run's: this client and the recording UI service.
    state::ProviderContainer::Options containerOptions() const;
    std::unique_ptr<state::ProviderContainer> makeContainer() const;
    // The fixture's own container, made on first use.
    state::ProviderContainer& container();

    // The context of a screen in container(), on `router`'s page `location`.
    ScreenContext screenContext(Router* router = nullptr, QString location = {},
                                PathParams params = {}, std::any payload = {});

    // Registers a new user with the fixture's client (signed in at once) and waits until
    // container() knows them; returns the user id.
    QString signUpFresh(const QString& name = QStringLiteral("Person"));
    void signOutIfSignedIn();

    // The settled value of an asynchronous provider of container(), after what is queued.
    template <typename P> typename P::ValueType settled(const P& provider) {
        state::ProviderContainer& c = container();
        c.flush();
        using T = typename P::ValueType;
        return awaitTask([](state::ProviderContainer& in, const P& p) -> QCoro::Task<T> {
            co_return co_await in.future(p);
        }(c, provider));
    }

    // A client of its own on the same backend, for a second person in a test.
    std::unique_ptr<supabase::SupabaseClient> standaloneClient() {
        return testing::standaloneClient(backend_, std::make_shared<RequestLog>());
    }

private:
    TestBackend backend_;
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
    std::shared_ptr<RecordingUiService> ui_ = std::make_shared<RecordingUiService>();
    AppClientOptions options_;
    std::shared_ptr<supabase::SupabaseClient> client_;
    std::unique_ptr<state::ProviderContainer> container_;
    QString error_;

    bool makeClient();
};

} // namespace zestrel::testing

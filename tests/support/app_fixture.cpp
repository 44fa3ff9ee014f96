/*
 * Gives app tests a running backend, a Supabase client connected to it and a provider container
 * that uses both. start() launches the backend and builds the client, and has to succeed before
 * containers are made, since they take client_ as it is at that moment. restart() replaces the
 * client and drops the container but keeps the backend and the session storage, so a signed-in
 * user can come back as after an app restart. Failures are returned as false with the reason in
 * error_.
 */
#include "support/app_fixture.h"

#include "core/auth_diagnostic_http_client.h"
#include "core/providers.h"
#include "core/supabase_client.h"
#include "core/ui_service.h"
#include "supabase/session_storage.h"

#include <QTest>
#include <QUuid>

namespace zestrel::testing {

QString uniqueEmail(const QString& name) {
    return name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
           QStringLiteral("@example.org");
}

AppFixture::AppFixture(QStringList backendArguments)
    : backend_(std::move(backendArguments)) {}

AppFixture::~AppFixture() {
    stop();
}

bool AppFixture::start(AppClientOptions options) {
    if (!backend_.start()) {
        error_ = backend_.error();
        return false;
    }
    // Kept for restart(). A missing storage is filled in here and not in makeClient(), so that
    // each new client finds the session of the one before.
    options_ = std::move(options);
    if (!options_.sessionStorage)
        options_.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    return makeClient();
}

bool AppFixture::restart() {
    stop();
    return makeClient();
}

bool AppFixture::makeClient() {
    // The logging client is innermost: a network given in the options wraps it, so the log holds
    // what that wrapper lets through.
    std::unique_ptr<supabase::HttpClient> network = loggedNetwork(log_);
    if (options_.network)
        network = options_.network(std::move(network));
    try {
        client_ =
            awaitTask(initSupabase({QUrl(backend_.url()), QString::fromLatin1(backend_.anonKey())},
                                   std::move(network), options_.sessionStorage, options_.auth));
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// The container goes first because its overrides refer to the client. References from container()
// end here as well.
void AppFixture::stop() {
    container_.reset();
    client_.reset();
}

state::ProviderContainer::Options AppFixture::containerOptions() const {
    state::ProviderContainer::Options options;
    options.overrides = {
        state::overrideWithValue(supabaseClientProvider, client_),
        state::overrideWithValue(uiServiceProvider, std::shared_ptr<UiService>(ui_)),
    };
    return options;
}

// The caller owns the result; it shares client and UI service with the fixture's own container but
// not the container itself.
std::unique_ptr<state::ProviderContainer> AppFixture::makeContainer() const {
    return std::make_unique<state::ProviderContainer>(containerOptions());
}

// Built on first use, and again after a stop().
state::ProviderContainer& AppFixture::container() {
    if (!container_)
        container_ = makeContainer();
    return *container_;
}

ScreenContext AppFixture::screenContext(Router* router, QString location, PathParams params,
                                        std::any payload) {
    return ScreenContext(container(), router, std::move(location), std::move(params),
                         std::move(payload));
}

// Returns once the container shows the new user, so a test can read providers straight away. The
// name is only the display name; the address starts with "person".
QString AppFixture::signUpFresh(const QString& name) {
    state::ProviderContainer& c = container();
    awaitTask(client_->auth().signUp(uniqueEmail(QStringLiteral("person")), testPassword,
                                     {{"display_name", name.toStdString()}}));
    const QString id = client_->auth().currentUser()->id;
    // Until the container has taken in the new user.
    if (!QTest::qWaitFor(
            [&] {
                // Flushed on each try, so that pending provider updates are applied before the
                // read.
                c.flush();
                return c.read(selectedUserIdProvider) == std::optional<QString>(id);
            },
            10000))
        qWarning() << "the container did not take in the user" << id;
    // Drops the sign-up's own requests, so a test sees only those it causes.
    log_->clear();
    return id;
}

// Does nothing without a client or session, so it can be called in any state.
void AppFixture::signOutIfSignedIn() {
    if (client_ && client_->auth().currentSession())
        awaitTask(client_->auth().signOut());
    if (container_)
        container_->flush();
}

// A second user beside the fixture's: its own session storage, no container, and requests noted in
// the log the caller passes. The backend must already be running.
std::unique_ptr<supabase::SupabaseClient> standaloneClient(const TestBackend& backend,
                                                           std::shared_ptr<RequestLog> log) {
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(loggedNetwork(std::move(log)));
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    auto client =
        std::make_unique<supabase::SupabaseClient>(QUrl(backend.url()), backend.anonKey(), options);
    awaitTask(client->initialize());
    return client;
}

} // namespace zestrel::testing

#include "app_backend_fixture.h"
#include "core/providers.h"
#include "core/supabase_client.h"

#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

using state::AsyncValue;
using state::ProviderContainer;
using supabase::AuthChangeEvent;

// Access tokens that live three seconds: the client refreshes them all the time, and nothing
// that depends on who is signed in may notice.
class TestTokenRefreshFamilyState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
        supabase::AuthOptions auth;
        auth.tickInterval = std::chrono::milliseconds(500);
        awaitTask(initSupabase({QUrl(backend_.url()), QString::fromLatin1(backend_.anonKey())},
                               loggedNetwork(log_),
                               std::make_shared<supabase::MemorySessionStorage>(), auth));
    }

    void cleanupTestCase() { resetSupabaseForTesting(); }

    void refreshRebuildsNothing() {
        awaitTask(AuthRepository().signUp(uniqueEmail("refresh"), testPassword, "Frische"));
        const QString family = awaitTask(FamilyRepository().createFamily("Familie Frisch"));

        ProviderContainer c;
        int familyBuilds = 0, activeBuilds = 0, ownerBuilds = 0;
        QList<AuthChangeEvent> events;
        auto counting = [](int& builds) {
            return [&builds](const auto& value) {
                if (value.isLoading())
                    ++builds;
            };
        };
        auto families = c.listen(userFamiliesProvider, counting(familyBuilds), true);
        auto active = c.listen(currentFamilyIdProvider, counting(activeBuilds), true);
        auto owner = c.listen(isFamilyOwnerProvider, counting(ownerBuilds), true);
        auto auth = c.listen(authStateProvider, [&](const AsyncValue<supabase::AuthState>& s) {
            if (s.isData())
                events << s.value().event;
        });

        auto allSettled = [&] {
            c.flush();
            return c.read(userFamiliesProvider).isData() &&
                   c.read(currentFamilyIdProvider).isData() &&
                   c.read(isFamilyOwnerProvider).isData();
        };
        QTRY_VERIFY_WITH_TIMEOUT(allSettled(), 10000);
        QCOMPARE(c.read(currentFamilyIdProvider).value(), std::optional<QString>(family));
        QCOMPARE(familyBuilds, 1);
        const int settledBuilds[] = {familyBuilds, activeBuilds, ownerBuilds};
        const qsizetype familyRequests = log_->count("/rest/v1/family_members");
        events.clear();

        // Two refreshes, so that at least one happened after everything had settled.
        QTRY_VERIFY_WITH_TIMEOUT(events.count(AuthChangeEvent::TokenRefreshed) >= 2, 15000);
        c.flush();

        QCOMPARE(familyBuilds, settledBuilds[0]);
        QCOMPARE(activeBuilds, settledBuilds[1]);
        QCOMPARE(ownerBuilds, settledBuilds[2]);
        QCOMPARE(log_->count("/rest/v1/family_members"), familyRequests);
        QCOMPARE(c.read(currentFamilyIdProvider).value(), std::optional<QString>(family));
    }

private:
    BackendProcess backend_{{"--jwt-expiry", "3"}};
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
};

QTEST_GUILESS_MAIN(TestTokenRefreshFamilyState)
#include "tst_token_refresh_family_state.moc"

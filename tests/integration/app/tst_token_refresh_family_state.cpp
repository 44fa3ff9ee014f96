#include "core/providers.h"
#include "support/app_fixture.h"

#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

using state::AsyncValue;
using state::ProviderContainer;
using supabase::AuthChangeEvent;

// Tokens the client takes for nearly expired all the time (its clock runs an hour ahead once the
// family is loaded): it refreshes them over and over, and nothing that depends on who is signed
// in may notice.
class TestTokenRefreshFamilyState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        AppClientOptions options;
        options.auth.tickInterval = std::chrono::milliseconds(100);
        options.auth.clock = [this] { return QDateTime::currentMSecsSinceEpoch() + ahead_; };
        QVERIFY2(app_.start(std::move(options)), qPrintable(app_.error()));
    }

    void cleanupTestCase() { app_.stop(); }

    void refreshRebuildsNothing() {
        awaitTask(
            AuthRepository(app_.client()).signUp(uniqueEmail("refresh"), testPassword, "Frische"));
        const QString family =
            awaitTask(FamilyRepository(app_.client()).createFamily("Familie Frisch"));

        ProviderContainer c(app_.containerOptions());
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
        const qsizetype familyRequests = app_.log().count("/rest/v1/family_members");
        events.clear();
        // A token issued for an hour now has a quarter of a second left, every time.
        ahead_ = 3600 * 1000 - 250;

        // Two refreshes, so that at least one happened after everything had settled.
        QTRY_VERIFY_WITH_TIMEOUT(events.count(AuthChangeEvent::TokenRefreshed) >= 2, 15000);
        c.flush();

        QCOMPARE(familyBuilds, settledBuilds[0]);
        QCOMPARE(activeBuilds, settledBuilds[1]);
        QCOMPARE(ownerBuilds, settledBuilds[2]);
        QCOMPARE(app_.log().count("/rest/v1/family_members"), familyRequests);
        QCOMPARE(c.read(currentFamilyIdProvider).value(), std::optional<QString>(family));
    }

private:
    AppFixture app_;
    qint64 ahead_ = 0; // milliseconds the client's clock runs ahead
};

QTEST_GUILESS_MAIN(TestTokenRefreshFamilyState)
#include "tst_token_refresh_family_state.moc"

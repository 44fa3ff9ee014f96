/*
 * Checks which family is active for the signed-in user, as decided by the memberships on a real
 * backend and an entry stored per user. A test signs up a fresh user through app_, prepares
 * families with repositories, then builds a container, waits until the auth event for that user
 * has arrived and reads the providers through settled(). Repositories work past the container, so
 * a family founded while one is alive needs an invalidation before it shows. One family of a
 * foreign owner, made once on a client of its own, is shared by the tests that need a membership
 * without ownership.
 */
#include "core/preferences.h"
#include "core/providers.h"
#include "support/app_fixture.h"

#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

using state::AsyncValue;
using state::ProviderContainer;

namespace {

template <typename P> auto settled(ProviderContainer& container, const P& provider) {
    using T = typename P::ValueType;
    // The captures live in the lambda object, not in the coroutine. They stay valid because
    // awaitTask() blocks until the task is done, within the same full expression that holds the
    // lambda.
    return awaitTask([&]() -> QCoro::Task<T> { co_return co_await container.future(provider); }());
}

// Reads the entry directly, not through a container, so a test sees what was really written. A
// user without an entry gives nullopt.
std::optional<QString> stored(const QString& userId) {
    return Preferences().string(activeFamilyPreferenceKey(userId));
}

// Counts computations of an asynchronous provider: each one starts with a loading state.
template <typename T> struct BuildCounter {
    int builds = 0;
    state::ProviderSubscription subscription;

    // The callback keeps a pointer to this counter, so the object must stay where it was built for
    // as long as the subscription lives.
    template <typename P> BuildCounter(ProviderContainer& container, const P& provider) {
        subscription = container.listen(
            provider,
            [this](const AsyncValue<T>& value) {
                if (value.isLoading())
                    ++builds;
            },
            true);
    }
};

// A random UUID in its 36-character form, which for practical purposes matches no existing family.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class TestSessionFamilyState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(app_.start(), qPrintable(app_.error()));
        // The owner gets a client of their own, so their session exists beside that of the user
        // signed in through app_. The test that removes a member still needs it later on.
        owner_ = app_.standaloneClient();
        awaitTask(owner_->auth().signUp(uniqueEmail("owner"), testPassword,
                                        {{"display_name", "Fremde Besitzerin"}}));
        foreignFamily_ = awaitTask(FamilyRepository(*owner_).createFamily("Fremde Familie"));
        foreignCode_ = awaitTask(FamilyRepository(*owner_).getFamily(foreignFamily_)).inviteCode();
    }

    void init() { app_.signOutIfSignedIn(); }

    void cleanupTestCase() {
        owner_.reset();
        app_.stop();
    }

    void withoutMembershipsNothingIsActive() {
        const QString user = signUp("Allein");
        ProviderContainer c(app_.containerOptions());
        waitForSelectedUser(c, user);
        // No membership is a settled result, not an error or an endless loading state: an empty
        // list, no active family and no ownership.
        QVERIFY(settled(c, userFamiliesProvider).isEmpty());
        QCOMPARE(settled(c, currentFamilyIdProvider), std::nullopt);
        QCOMPARE(settled(c, isFamilyOwnerProvider), false);
    }

    // Which family is active given the stored entry; the entry itself is never changed here.
    void activeFamilyFromStoredEntry_data() {
        // Both columns hold keys of the id map built in the test, not family ids. An empty entry
        // means that nothing is stored.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("active");
        QTest::newRow("no entry: the newest") << ""
                                              << "newest";
        QTest::newRow("entry for the older family") << "older"
                                                    << "older";
        QTest::newRow("entry for a family the user left: the newest, entry kept") << "left"
                                                                                  << "newest";
        QTest::newRow("entry for an unknown id: the newest, entry kept") << "unknown"
                                                                         << "newest";
    }
    void activeFamilyFromStoredEntry() {
        QFETCH(QString, entry);
        QFETCH(QString, active);
        const QString user = signUp("Zwei Familien");
        FamilyRepository families(app_.client());
        QMap<QString, QString> id;
        // Joined before the two families are founded, so the foreign membership is the oldest and
        // "newest" means the same family in each row.
        if (entry == "left")
            awaitTask(families.joinFamilyByCode(foreignCode_));
        id["older"] = awaitTask(families.createFamily("Ältere"));
        id["newest"] = awaitTask(families.createFamily("Neuere"));
        id["left"] = foreignFamily_;
        id["unknown"] = newId();
        // Removed only after having been a member: the stored id then names a family that exists
        // but is no longer the user's.
        if (entry == "left")
            awaitTask(FamilyRepository(*owner_).removeMember(foreignFamily_, user));
        // Written before the container exists, so the first time the active family is worked out
        // the entry is already there.
        if (!entry.isEmpty())
            awaitTask(Preferences().setString(activeFamilyPreferenceKey(user), id[entry]));

        ProviderContainer c(app_.containerOptions());
        waitForSelectedUser(c, user);
        // For the row "left" the entry holds foreignFamily_, which is not among the memberships
        // any more, so the result has to be id["newest"].
        QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(id[active]));
        // True in each row, because the older and the newest family were both founded by this
        // user.
        QCOMPARE(settled(c, isFamilyOwnerProvider), true);
        // Falling back to the newest family must not overwrite the entry: for "left" it still
        // holds foreignFamily_ afterwards.
        QCOMPARE(stored(user), entry.isEmpty() ? std::nullopt : std::optional<QString>(id[entry]));
    }

    // One machine, two accounts: each gets its own active family back, in one app run.
    void eachUserKeepsTheirFamily() {
        ProviderContainer c(app_.containerOptions());
        // This listener does nothing with the values. It keeps the provider in use through all the
        // sign-ins and sign-outs, so one living provider has to follow the changing user.
        auto keepAlive = c.listen(currentFamilyIdProvider, [](const auto&) {});

        // Parallel lists: chosen[i] is the family that users[i] switched to.
        QStringList users, chosen;
        for (const char* name : {"Erste Person", "Zweite Person"}) {
            users << signUp(name);
            waitForSelectedUser(c, users.last());
            FamilyRepository families(app_.client());
            // The older family is the one chosen. Getting it back later can only come from the
            // stored entry, as without one the newer family would be active.
            chosen << awaitTask(families.createFamily(QString(name) + " alt"));
            const QString newer = awaitTask(families.createFamily(QString(name) + " neu"));
            c.invalidate(userFamiliesProvider);
            c.flush(); // the founding screen's invalidation reaches the active family
            QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(newer));
            awaitTask(switchActiveFamily(c, chosen.last()));
            QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(chosen.last()));
            signOut(c);
            QVERIFY(settled(c, userFamiliesProvider).isEmpty());
            QCOMPARE(settled(c, currentFamilyIdProvider), std::nullopt);
        }

        // Signed out, switching is a no-op.
        const qsizetype requestsBefore = app_.log().requests.size();
        awaitTask(switchActiveFamily(c, newId()));
        QCOMPARE(app_.log().requests.size(), requestsBefore);
        QCOMPARE(settled(c, currentFamilyIdProvider), std::nullopt);

        // The users alternate, first, second, first, second, so each one also returns after the
        // other has used the same container.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < users.size(); ++i) {
                signIn(c, users[i]);
                QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(chosen[i]));
                signOut(c);
            }
        }
    }

    // The choice survives a restart: a new container, a new client with the stored session.
    void switchSurvivesRestart() {
        const QString user = signUp("Neustart");
        FamilyRepository families(app_.client());
        const QString own = awaitTask(families.createFamily("Eigene"));
        // Joined after the own family was founded, so the foreign one is newest and active at
        // first, without ownership. The switch to the own family therefore changes both values.
        awaitTask(families.joinFamilyByCode(foreignCode_));
        {
            // The block ends this container before the restart, which puts a new client in place
            // of the one it was built on.
            ProviderContainer c(app_.containerOptions());
            waitForSelectedUser(c, user);
            QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(foreignFamily_));
            QCOMPARE(settled(c, isFamilyOwnerProvider), false);
            awaitTask(switchActiveFamily(c, own));
            QCOMPARE(stored(user), std::optional<QString>(own));
            QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(own));
            QCOMPARE(settled(c, isFamilyOwnerProvider), true);
        }

        QVERIFY(app_.restart());
        // Nobody signs in again here: the user has to come from the stored session.
        QCOMPARE(app_.client().auth().currentUser()->id, user);

        app_.log().clear();
        ProviderContainer c(app_.containerOptions());
        // Attached before anything else reads the provider, so its very first load is counted as
        // well.
        BuildCounter<QList<FamilyMembership>> families_(c, userFamiliesProvider);
        // Asked before the first auth event has arrived.
        QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(own));
        waitForSelectedUser(c, user);
        QCOMPARE(settled(c, currentFamilyIdProvider), std::optional<QString>(own));
        // The first event names the user already in use: nothing is loaded twice.
        QCOMPARE(families_.builds, 1);
        QCOMPARE(app_.log().count("/rest/v1/family_members"), 1);
    }

private:
    // Remembers the address under the new user's id, which is how signIn() finds it again. It does
    // not wait for any container; the caller does that.
    QString signUp(const QString& name) {
        const QString email = uniqueEmail("user");
        awaitTask(AuthRepository(app_.client()).signUp(email, testPassword, name));
        const QString id = app_.client().auth().currentUser()->id;
        emails_[id] = email;
        return id;
    }

    // Works only for ids that signUp() returned; for others the lookup yields an empty address.
    void signIn(ProviderContainer& c, const QString& userId) {
        awaitTask(AuthRepository(app_.client()).signIn(emails_.value(userId), testPassword));
        waitForSelectedUser(c, userId);
    }

    // Returns once the container has seen the sign-out too, so that a following read does not show
    // the previous user's families.
    void signOut(ProviderContainer& c) {
        awaitTask(AuthRepository(app_.client()).signOut());
        waitForSelectedUser(c, std::nullopt);
    }

    // Until the auth event for `userId` has reached the container.
    void waitForSelectedUser(ProviderContainer& c, std::optional<QString> userId) {
        // Two layers: the outer optional is empty while no event has arrived, the inner one when
        // the event says that nobody is signed in. Waiting for a sign-out is thus not satisfied by
        // a container that has heard nothing yet.
        auto latestUser = [&]() -> std::optional<std::optional<QString>> {
            const auto state = c.read(authStateProvider);
            if (!state.hasValue())
                return std::nullopt;
            const auto& session = state.value().session;
            return session ? std::optional<QString>(session->user.id) : std::nullopt;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            latestUser() == std::optional<std::optional<QString>>(userId),
            qPrintable(QStringLiteral("waiting for %1, latest event for %2")
                           .arg(userId.value_or("nobody"),
                                latestUser().value_or(std::nullopt).value_or("nobody"))),
            10000);
        // Lets the providers that depend on the user take the event in before the caller reads
        // them.
        c.flush();
    }

    AppFixture app_;
    // Destroyed before app_, which is declared above it and created this client.
    std::unique_ptr<supabase::SupabaseClient> owner_;
    QString foreignFamily_;
    QString foreignCode_;
    QHash<QString, QString> emails_;
};

QTEST_GUILESS_MAIN(TestSessionFamilyState)
#include "tst_session_family_state.moc"

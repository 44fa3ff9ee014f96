/*
 * Runs the recipe providers against a test backend, with a real cache database underneath, and
 * checks what a listener sees over time. Each test signs up a new user and makes recipes through a
 * second member's own client, so a change reaches the app by sync, by realtime or by a new read
 * after invalidation. Containers share one database, so rows cached under one container are there
 * for the next. Order matters throughout: the family and any stale row must exist before the
 * container is built, and the realtime channel must be listening before the change it should
 * deliver.
 */
#include "core/connectivity.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "data/repositories/family_repository.h"
#include "recipe_backend_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// A row that is put into the cache and never into the backend. If it is shown, it came from the
// cache; if it is gone, a sync has replaced the family's rows.
Recipe staleRecipe(const QString& family) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000);
    return Recipe({.id = QStringLiteral("00000000-0000-0000-0000-00000000a1a1"),
                   .familyId = family,
                   .title = QStringLiteral("Gelöscht"),
                   .createdAt = at,
                   .updatedAt = at});
}

// `member` joins the family that the app's user made.
void joinAppFamily(const Member& member, supabase::SupabaseClient& app, const QString& family) {
    // The app's client reads the code and the member's client redeems it. The call carries nothing
    // but the code, so whoever is signed in on the calling client is the one who joins.
    const auto row =
        awaitTask(app.from("families").select("invite_code").eq("id", family).single().execute());
    member.run(member.client->rpc("join_family_by_code", {{"code", row.at("invite_code")}}));
}

// Subscribes the service and waits until the database side listens.
bool listening(RecipeSyncService& service, const QString& family) {
    // Must come first: the channel is dereferenced on the next step.
    service.subscribeToRealtime(family);
    // The handler stays on the channel after this function returns, also after a timeout, so it
    // shares ownership of the flag instead of referring to a local.
    auto ready = std::make_shared<bool>(false);
    service.channel()->onSystem([ready](const nlohmann::ordered_json& message) {
        if (message.value("extension", "") == "postgres_changes" &&
            message.value("status", "") == "ok")
            *ready = true;
    });
    // A row inserted before the database side confirms could go unreported, so callers write after
    // this returns true. False means 20 seconds passed without the confirmation.
    return QTest::qWaitFor([&] { return *ready; }, 20000);
}

// Keeps the history of the recipe list, oldest first, so a test can check the first answer as well
// as the latest. Loading and error states leave no entry.
struct ListView {
    QList<QStringList> shown;
    state::ProviderSubscription subscription;

    // The callback captures `this`, so a view must stay where it was built. Declare it after its
    // container, so that it is destroyed first.
    explicit ListView(state::ProviderContainer& c) {
        subscription =
            c.listen(recipeListProvider, [this](const state::AsyncValue<QList<Recipe>>& value) {
                if (value.isData())
                    shown << contents(value.value());
            });
    }
    // Looks at the latest list alone and is satisfied at once if that one already fits. A state
    // that was replaced between two polls can be found in `shown` but not here.
    bool waitFor(const std::function<bool(const QStringList&)>& test) {
        return QTest::qWaitFor([&] { return !shown.isEmpty() && test(shown.last()); }, 20000);
    }
};

} // namespace

// The recipe providers in a container as the run makes it: the app's client, a cache file.
class TestRecipeProviders : public QObject {
    Q_OBJECT

    AppFixture app_;
    // Declared before the database, so the database member is released before the directory is
    // removed.
    QTemporaryDir dir_;
    std::shared_ptr<AppDatabase> db_;

    // Each call gives providers without any state of their own over the same cache file, much like
    // a restart of the app.
    std::unique_ptr<state::ProviderContainer> container() {
        auto options = app_.containerOptions();
        options.overrides.push_back(state::overrideWithValue(appDatabaseProvider, db_));
        return std::make_unique<state::ProviderContainer>(options);
    }

private slots:
    void initTestCase() {
        // Set before anything starts, so that standard paths lead to Qt's test locations and not
        // to the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(app_.start(), qPrintable(app_.error()));
        db_ = std::make_shared<AppDatabase>(dir_.filePath("quirlo_app.sqlite"));
    }

    // Cached rows at once, then the backend's state, then another member's change.
    void listShowsTheCacheThenFollowsTheBackend() {
        app_.signUpFresh(QStringLiteral("Liste"));
        const QString family =
            awaitTask(FamilyRepository(app_.client()).createFamily(QStringLiteral("Listen")));
        // Written before a container exists, so the first list shown can come from nowhere but the
        // cache.
        awaitTask(db_->replaceAllForFamily(family, {staleRecipe(family)}));
        Member other(app_.backend(), QStringLiteral("Mitglied"));
        joinAppFamily(other, app_.client(), family);
        const QString kept = other.addRecipe(family, QStringLiteral("Suppe"));
        // The rendered form of a row is its id, a space and its title.
        const QStringList backend{kept + QStringLiteral(" Suppe")};

        {
            // The inner scope ends the first view and then its container before the second one is
            // built.
            auto c = container();
            ListView view(*c);
            // Takes whatever list comes first; the next check says which one it must be.
            QVERIFY(view.waitFor([](const QStringList&) { return true; }));
            QCOMPARE(view.shown.first(), contents({staleRecipe(family)}));
            // Equality of the whole list matters: it shows that the stale row went away, not just
            // that the new one arrived.
            QVERIFY(view.waitFor([&](const QStringList& rows) { return rows == backend; }));
            QCOMPARE(c->read(recipeSyncServiceProvider)->subscribedFamilyId(), family);
        }

        // A new build syncs again and keeps the channel it finds for the family.
        auto c = container();
        const auto service = c->read(recipeSyncServiceProvider);
        // Subscribed before the view exists, so the list's build meets a channel that is already
        // open.
        QVERIFY(listening(*service, family));
        const auto channel = service->channel();
        ListView view(*c);
        QVERIFY(view.waitFor([&](const QStringList& rows) { return rows == backend; }));
        const QString added = other.addRecipe(family, QStringLiteral("Kuchen"));
        QVERIFY(view.waitFor(
            [&](const QStringList& rows) { return rows.contains(added + " Kuchen"); }));
        // The same pointer as before the build. A replaced channel would have lost the confirmed
        // subscription that delivered the cake.
        QCOMPARE(service->channel(), channel);
    }

    // What others changed while the device was offline reaches the cache when it is back,
    // without a realtime channel, a refresh or a restart.
    void comingBackOnlineSyncsTheActiveFamily() {
        app_.signUpFresh(QStringLiteral("Zurück"));
        const QString family =
            awaitTask(FamilyRepository(app_.client()).createFamily(QStringLiteral("Wieder da")));
        // Offline from the start, so building the container cannot already bring the recipe in.
        auto network = std::make_shared<ManualNetworkStatus>(false);
        auto options = app_.containerOptions();
        options.overrides.push_back(state::overrideWithValue(appDatabaseProvider, db_));
        options.overrides.push_back(state::overrideWithValue(
            networkStatusProvider, std::shared_ptr<NetworkStatus>(network)));
        state::ProviderContainer c(options);
        // Held until the end of the test, so that the online state has a listener when the network
        // returns.
        const auto online = c.listen(
            isOnlineProvider, [](const auto&) {}, true);

        Member other(app_.backend(), QStringLiteral("Nachbar"));
        joinAppFamily(other, app_.client(), family);
        const QString added = other.addRecipe(family, QStringLiteral("Brot"));
        QStringList cached;
        // Watches the database directly. Listening to the recipe list here could start a sync by
        // itself and hide whether the return of the network did it.
        const auto watch = db_->watchRecipesForFamily(
            family, [&](QList<Recipe> list) { cached = contents(list); }, {});
        // Gives a wrong early sync time to show up; without the pause the negative check would
        // pass before anything could happen.
        QTest::qWait(300);
        QVERIFY(!cached.contains(added + QStringLiteral(" Brot")));

        network->setOnline(true);
        QTRY_VERIFY_WITH_TIMEOUT(cached.contains(added + QStringLiteral(" Brot")), 20000);
    }

    void listWithoutFamilyIsEmpty() {
        app_.signUpFresh(QStringLiteral("Ohne"));
        auto c = container();
        ListView view(*c);
        // An empty list has to arrive as data. A provider that stays in loading or fails leaves no
        // entry and times out.
        QVERIFY(view.waitFor([](const QStringList& rows) { return rows.isEmpty(); }));
        QVERIFY(!c->read(recipeSyncServiceProvider)->subscribedFamilyId());
    }

    // Both read the backend again after an invalidation, never a stale answer.
    void detailAndFavouritesFollowInvalidation() {
        app_.signUpFresh(QStringLiteral("Detail"));
        const QString family =
            awaitTask(FamilyRepository(app_.client()).createFamily(QStringLiteral("Details")));
        Member other(app_.backend(), QStringLiteral("Koch"));
        joinAppFamily(other, app_.client(), family);
        const QString id = other.addRecipe(family, QStringLiteral("Eintopf"));

        state::ProviderContainer& c = app_.container();
        // These first reads give both providers an answer that will be out of date, so the later
        // reads prove that it was dropped.
        QCOMPARE(app_.settled(recipeDetailProvider(id)).title(), QStringLiteral("Eintopf"));
        QVERIFY(app_.settled(favoriteIdsProvider).isEmpty());

        // Both changes go round the two providers, which is why they need the explicit
        // invalidation below.
        other.renameRecipe(id, QStringLiteral("Linseneintopf"));
        awaitTask(c.read(favoritesRepositoryProvider).addFavorite(id));
        c.invalidate(recipeDetailProvider(id));
        c.invalidate(favoriteIdsProvider);
        QCOMPARE(app_.settled(recipeDetailProvider(id)).title(), QStringLiteral("Linseneintopf"));
        QCOMPARE(app_.settled(favoriteIdsProvider), QSet<QString>{id});
    }
};

QTEST_GUILESS_MAIN(TestRecipeProviders)
#include "tst_recipe_providers.moc"

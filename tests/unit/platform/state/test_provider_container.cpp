/*
 * Exercises a ProviderContainer with a small graph of providers: how it builds, caches, rebuilds
 * and disposes them, and how it treats asynchronous ones. The providers are shared constants,
 * while each test makes containers of its own, which hold the state. Builders append to the global
 * log `builds`, so a test can check which of them ran and in what order. Asynchronous builders
 * wait on a Gate that the test opens by hand, and retries run on a ManualScheduler, so no test
 * here waits for real time. Changes to derived providers are worked off in flush(), which the
 * tests call themselves.
 */
#include "state/providers.h"

#include <coroutine>
#include <QCoreApplication>
#include <QTest>

using namespace zestrel::state;
using namespace std::chrono_literals;

namespace {

// A value that coroutines can wait for; the test decides when (and in which order) it arrives.
class Gate {
public:
    // Refers to the gate instead of copying it, so a Gate must outlive every coroutine that waits
    // on it. The tests therefore declare their gates before the container.
    struct Awaiter {
        Gate& gate;
        // Once the gate is open a wait no longer suspends: a coroutine that arrives late gets the
        // value at once.
        bool await_ready() const { return gate.value_.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { gate.waiting_.push_back(h); }
        int await_resume() const {
            // The failure is checked first because a failed gate holds a value as well.
            if (gate.failure_)
                throw std::runtime_error(*gate.failure_);
            return *gate.value_;
        }
    };
    Awaiter wait() { return Awaiter{*this}; }
    // Runs the waiting coroutines inside this call. When open() returns, each of them has gone on
    // to its next suspension or to its end, which is why tests can check some results without a
    // flush.
    void open(int value) {
        value_ = value;
        resumeAll();
    }
    void fail(std::string message) {
        failure_ = std::move(message);
        value_ = 0;
        resumeAll();
    }

private:
    void resumeAll() {
        // The list is moved out before anything is resumed. A resumed coroutine may wait on this
        // gate again and append to waiting_, which would invalidate the iterators of a loop
        // running over the member itself.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto h : waiting)
            h.resume();
    }
    std::optional<int> value_;
    std::optional<std::string> failure_;
    std::vector<std::coroutine_handle<>> waiting_;
};

// Build log shared by the providers of one test.
QStringList builds;
// First value of sourceProvider, read each time its builder runs. Changing it has no effect on a
// container until the provider is invalidated there.
int seed = 1;

// Root of the synchronous graph. With seed 1, left is 1 + 1 = 2, right is 1 * 10 = 10 and sum is
// 12; with the source at 2 they are 3, 20 and 23.
const StateProvider<int> sourceProvider{"sourceProvider", [](Ref) { return seed; }};
const Provider<int> leftProvider{"leftProvider", [](Ref ref) {
                                     builds << "left";
                                     return ref.watch(sourceProvider) + 1;
                                 }};
const Provider<int> rightProvider{"rightProvider", [](Ref ref) {
                                      builds << "right";
                                      return ref.watch(sourceProvider) * 10;
                                  }};
// Reaches sourceProvider by two paths, so one change of the source could trigger two rebuilds if
// the container did not order its work. It logs before watching, hence "sum" stands ahead of its
// dependencies on a first build.
const Provider<int> sumProvider{"sumProvider", [](Ref ref) {
                                    builds << "sum";
                                    return ref.watch(leftProvider) + ref.watch(rightProvider);
                                }};
// Uses read() where the others use watch(): it takes the current value without becoming a
// dependant.
const Provider<int> readerProvider{"readerProvider", [](Ref ref) {
                                       builds << "reader";
                                       return ref.read(sourceProvider);
                                   }};

// Goes away once nothing listens to it or depends on it. The onDispose entry in the log makes that
// moment visible.
const StateProvider<int> autoSourceProvider{"autoSourceProvider",
                                            [](Ref ref) {
                                                builds << "autoSource";
                                                ref.onDispose([] { builds << "autoSource gone"; });
                                                return 7;
                                            },
                                            Lifetime::AutoDispose};
// Watching autoSourceProvider keeps that one alive, so the two go together, the derived one first.
// Its value is 7 * 2 = 14.
const Provider<int> autoDerivedProvider{"autoDerivedProvider",
                                        [](Ref ref) {
                                            builds << "autoDerived";
                                            ref.onDispose([] { builds << "autoDerived gone"; });
                                            return ref.watch(autoSourceProvider) * 2;
                                        },
                                        Lifetime::AutoDispose};

// Run n of gatedProvider waits on gates[n]. The pointers refer to locals of the running test, so a
// test has to fill one slot for each run it will trigger before that run starts.
Gate* gates[4] = {};
int asyncRun = 0;
const FutureProvider<int> gatedProvider{"gatedProvider", [](Ref) -> QCoro::Task<int> {
                                            // The gate is picked before the first suspension, so
                                            // an overlapping later run takes the next slot and
                                            // leaves this one's alone.
                                            Gate* gate = gates[asyncRun++];
                                            builds << "gated";
                                            co_return co_await gate->wait();
                                        }};

// Number of runs of flakyProvider that still have to fail; each failing run uses up one.
int failuresLeft = 0;
// Chooses the exception type of those failures: logic_error, which the container does not retry,
// or runtime_error, which it does.
bool failAsLogic = false;
// The body is a coroutine, so its exceptions end up in the returned task and do not leave the
// builder call itself.
const FutureProvider<int> flakyProvider{"flakyProvider", [](Ref) -> QCoro::Task<int> {
                                            builds << "flaky";
                                            if (failuresLeft > 0) {
                                                --failuresLeft;
                                                if (failAsLogic)
                                                    throw std::logic_error("bug");
                                                throw std::runtime_error("offline");
                                            }
                                            co_return 99;
                                        }};

struct Session {
    QString userId;
    int tokenVersion = 0;
};
const StateProvider<Session> sessionProvider{"sessionProvider", [](Ref) { return Session{}; }};
const Provider<QString> userScopedProvider{
    "userScopedProvider", [](Ref ref) {
        builds << "userScoped";
        // Depends on the user id alone. A new session with the same id leaves the selected value
        // equal, and this provider is not rebuilt.
        return ref.watch(sessionProvider.select([](const Session& s) { return s.userId; }));
    }};

// Awaits another provider's future and watches it at the same time, so a reload of gatedProvider
// starts this computation again.
const FutureProvider<int> doubledProvider{"doubledProvider", [](Ref ref) -> QCoro::Task<int> {
                                              builds << "doubled";
                                              const int v = co_await ref.watchFuture(gatedProvider);
                                              co_return v * 2;
                                          }};

// Emits 1 before its first suspension and the gate's value afterwards. It always waits on gates[0]
// and does not touch asyncRun.
const StreamProvider<int> tickerProvider{"tickerProvider",
                                         [](StreamRef<int> ref) -> QCoro::Task<void> {
                                             builds << "ticker";
                                             ref.emitValue(1);
                                             ref.onDispose([] { builds << "ticker cancelled"; });
                                             const int v = co_await gates[0]->wait();
                                             ref.emitValue(v);
                                         },
                                         Lifetime::AutoDispose};

// Each argument gives a provider of its own. No lifetime is passed, yet familyKeysByArgument
// expects an entry to go when its last listener does.
const FutureProviderFamily<QString, QString> greetingFamily{
    "greetingProvider", [](Ref, QString name) -> QCoro::Task<QString> {
        builds << "greeting " + name;
        co_return "Hallo " + name;
    }};

// Declared ahead so that cycleA's lambda can name it. The lambdas run on a read and not during
// initialisation, so the mutual reference does no harm until then.
extern const Provider<int> cycleB;
const Provider<int> cycleA{"cycleA", [](Ref ref) { return ref.watch(cycleB); }};
const Provider<int> cycleB{"cycleB", [](Ref ref) { return ref.watch(cycleA); }};

} // namespace

class ProviderContainerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so the rows of one
    // test do not see each other's log or counters.
    void init() {
        builds.clear();
        seed = 1;
        asyncRun = 0;
        failuresLeft = 0;
        failAsLogic = false;
    }

    void createsLazilyAndCaches() {
        ProviderContainer c;
        QVERIFY(!c.exists(sumProvider));
        QCOMPARE(c.read(sumProvider), 12);
        QCOMPARE(c.read(sumProvider), 12);
        // Three entries after two reads: the second read was answered from the cache.
        QCOMPARE(builds, (QStringList{"sum", "left", "right"}));
    }

    // A change reaches every dependant once, after all of its own dependencies.
    void rebuildsDependantsOnceInDepthOrder() {
        ProviderContainer c;
        // The subscription must stay in a variable. Without a listener the change would only mark
        // the providers, and the flush below would rebuild nothing.
        auto sub = c.listen(sumProvider, [](int) {});
        builds.clear();
        c.notifier(sourceProvider).set(2);
        QVERIFY(builds.isEmpty()); // rebuilt on the event loop, not inside set()
        c.flush();
        // The count proves that sum ran once although both of its dependencies changed. The order
        // of left and right is left open; only sum has to come last.
        QCOMPARE(builds.size(), 3);
        QCOMPARE(builds.last(), QString("sum"));
        QCOMPARE(c.read(sumProvider), 23);
    }

    void readDoesNotSubscribe() {
        ProviderContainer c;
        auto sub = c.listen(readerProvider, [](int) {});
        builds.clear();
        c.notifier(sourceProvider).set(5);
        c.flush();
        QVERIFY(builds.isEmpty());
        // Still the 1 from the first build, although the source is now 5.
        QCOMPARE(c.read(readerProvider), 1);
    }

    void listenerSeesEachNewStateAndEqualValuesAreSilent() {
        ProviderContainer c;
        QList<int> seen;
        // The final `true` asks for an immediate call with the current value, which puts the 1 at
        // the front of `seen`. Later calls come from within set() and update(), so no flush is
        // needed here.
        auto sub = c.listen(
            sourceProvider, [&](int v) { seen << v; }, true);
        c.notifier(sourceProvider).set(3);
        c.notifier(sourceProvider).set(3);
        c.notifier(sourceProvider).update([](int v) { return v + 1; });
        // The second set(3) adds nothing because the value is equal; update() then turns 3 into 4.
        QCOMPARE(seen, (QList<int>{1, 3, 4}));
        sub.close();
        c.notifier(sourceProvider).set(9);
        QCOMPARE(seen.size(), 3);
    }

    void invalidateWithoutListenersRebuildsOnNextRead() {
        ProviderContainer c;
        QCOMPARE(c.read(leftProvider), 2);
        seed = 4;
        c.invalidate(sourceProvider);
        c.flush();
        // One entry only, the first build: with nobody listening, the flush leaves the stale
        // provider alone until the next read, which gives 4 + 1 = 5.
        QCOMPARE(builds, (QStringList{"left"}));
        QCOMPARE(c.read(leftProvider), 5);
        QCOMPARE(builds, (QStringList{"left", "left"}));
    }

    // An empty `expected` also means that both providers must still exist after the flush.
    void autoDispose_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("closed") << "close" << QStringList{"autoDerived gone", "autoSource gone"};
        QTest::newRow("closed and listened again in the same turn") << "relisten" << QStringList{};
        QTest::newRow("one of two listeners closed") << "second" << QStringList{};
        QTest::newRow("read only") << "read" << QStringList{"autoDerived gone", "autoSource gone"};
    }
    void autoDispose() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        ProviderContainer c;
        // Declared after the container, so both subscriptions end before it does.
        ProviderSubscription first, second;
        if (scenario == "read") {
            QCOMPARE(c.read(autoDerivedProvider), 14);
        } else {
            first = c.listen(autoDerivedProvider, [](int) {});
            if (scenario == "second")
                second = c.listen(autoDerivedProvider, [](int) {});
            first.close();
            if (scenario == "relisten")
                first = c.listen(autoDerivedProvider, [](int) {});
        }
        // Drops what was logged while building. A disposal that happened inside close() would be
        // lost here too, so the comparison also shows that disposal waits for the flush.
        builds.clear();
        c.flush();
        QCOMPARE(builds, expected);
        QCOMPARE(c.exists(autoDerivedProvider), expected.isEmpty());
        QCOMPARE(c.exists(autoSourceProvider), expected.isEmpty());
    }

    void asyncKeepsPreviousValueWhileReloading() {
        Gate g1, g2;
        gates[0] = &g1;
        gates[1] = &g2;
        ProviderContainer c;
        QList<AsyncValue<int>> seen;
        auto sub = c.listen(
            gatedProvider, [&](const AsyncValue<int>& v) { seen << v; }, true);
        // The immediate call reports the first load, which has no earlier value to show.
        QVERIFY(seen.last().isLoading() && !seen.last().hasValue());
        g1.open(1);
        QVERIFY(seen.last().isData());
        QCOMPARE(seen.last().value(), 1);
        c.invalidate(gatedProvider);
        c.flush();
        // Reloading means that a new run is under way while the old value, 1, stays readable.
        QVERIFY(seen.last().isReloading());
        QCOMPARE(seen.last().value(), 1);
        g2.open(2);
        QCOMPARE(seen.last().value(), 2);
        QVERIFY(!seen.last().isLoading());
    }

    // Only the latest of overlapping computations becomes the value, whatever order they end in.
    void staleResultsAreDropped_data() {
        QTest::addColumn<bool>("olderFinishesFirst");
        QTest::newRow("older first") << true;
        QTest::newRow("newer first") << false;
    }
    void staleResultsAreDropped() {
        QFETCH(bool, olderFinishesFirst);
        Gate g1, g2;
        gates[0] = &g1;
        gates[1] = &g2;
        ProviderContainer c;
        QList<int> values;
        auto sub = c.listen(gatedProvider, [&](const AsyncValue<int>& v) {
            if (v.isData())
                values << v.value();
        });
        // Invalidates while the first run is still waiting on g1, so the flush starts a second run
        // on g2 and both are in flight.
        c.invalidate(gatedProvider);
        c.flush();
        if (olderFinishesFirst) {
            g1.open(1);
            g2.open(2);
        } else {
            g2.open(2);
            g1.open(1);
        }
        // Exactly one data state in both rows: the older run's 1 must neither appear before the 2
        // nor replace it.
        QCOMPARE(values, QList<int>{2});
        QCOMPARE(c.read(gatedProvider).value(), 2);
    }

    void retriesWithDoublingDelay_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("logicError");
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<bool>("settlesWithValue");
        QTest::newRow("recovers on third try") << 2 << false << QList<int>{200, 400} << true;
        // The delay doubles from 200 to 6400 ms in six steps and then stays there for four more. A
        // hundred failures are more than the eleven runs can use up, so the provider ends with its
        // error.
        QTest::newRow("gives up after ten retries")
            << 100 << false << QList<int>{200, 400, 800, 1600, 3200, 6400, 6400, 6400, 6400, 6400}
            << false;
        QTest::newRow("programming errors are not retried") << 1 << true << QList<int>{} << false;
    }
    void retriesWithDoublingDelay() {
        QFETCH(int, failures);
        QFETCH(bool, logicError);
        QFETCH(QList<int>, delays);
        QFETCH(bool, settlesWithValue);
        failuresLeft = failures;
        failAsLogic = logicError;
        // Declared before the container that holds its address, so it outlives it.
        ManualScheduler clock;
        ProviderContainer c(ProviderContainer::Options{&clock, {}});
        auto sub = c.listen(flakyProvider, [](const AsyncValue<int>&) {});
        QList<int> seenDelays;
        // Each round jumps exactly to the next retry, and the flush runs it; another failure
        // schedules the next one. The loop ends when a run succeeds or the container gives up.
        while (clock.pending() > 0) {
            const auto delay = clock.nextDelay();
            seenDelays << int(delay.count());
            clock.advance(delay);
            c.flush();
        }
        QCOMPARE(seenDelays, delays);
        // The first run has no delay, so there is one build more than there are retries.
        QCOMPARE(builds.size(), delays.size() + 1);
        const auto state = c.read(flakyProvider);
        QCOMPARE(state.isData(), settlesWithValue);
        QCOMPARE(state.hasError(), !settlesWithValue);
    }

    void invalidationCancelsPendingRetry() {
        failuresLeft = 1;
        ManualScheduler clock;
        ProviderContainer c(ProviderContainer::Options{&clock, {}});
        auto sub = c.listen(flakyProvider, [](const AsyncValue<int>&) {});
        // The first run has already failed inside listen() and used up the only failure, so the
        // rebuild below succeeds with 99.
        QCOMPARE(clock.pending(), std::size_t(1));
        c.invalidate(flakyProvider);
        c.flush();
        QCOMPARE(clock.pending(), std::size_t(0));
        QCOMPARE(c.read(flakyProvider).value(), 99);
    }

    // A token refresh for the same user must not rebuild what depends on the user id.
    void selectedValueRebuildsOnlyOnChange() {
        ProviderContainer c;
        auto sub = c.listen(userScopedProvider, [](const QString&) {});
        builds.clear();
        auto& session = c.notifier(sessionProvider);
        session.set(Session{"u1", 1});
        // Flushing after each set keeps the three changes apart. The id goes from empty to u1,
        // stays u1, then becomes u2, which makes two rebuilds.
        c.flush();
        session.set(Session{"u1", 2});
        c.flush();
        session.set(Session{"u2", 2});
        c.flush();
        QCOMPARE(builds, (QStringList{"userScoped", "userScoped"}));
        QCOMPARE(c.read(userScopedProvider), QString("u2"));
    }

    void watchedFutureFollowsItsSource() {
        Gate g1, g2;
        gates[0] = &g1;
        gates[1] = &g2;
        ProviderContainer c;
        // listen() is called without the immediate flag, so this start value stands until the
        // first change arrives.
        AsyncValue<int> last = AsyncValue<int>::loading();
        auto sub = c.listen(doubledProvider, [&](const AsyncValue<int>& v) { last = v; });
        g1.open(5);
        c.flush();
        QCOMPARE(last.value(), 10);
        c.invalidate(gatedProvider);
        c.flush();
        // The reload of the source shows in the dependant as well, while `last` still carries the
        // 10.
        QVERIFY(last.isReloading());
        g2.open(6);
        c.flush();
        QCOMPARE(last.value(), 12);
        QVERIFY(!last.isLoading());
    }

    void awaitingFromOutsideGetsValueOrError() {
        Gate g1;
        gates[0] = &g1;
        ProviderContainer c;
        std::optional<int> got;
        // The lambda is kept in a variable because a coroutine lambda reads its captures from the
        // closure object, which has to outlive the coroutine.
        auto waiter = [&]() -> QCoro::Task<void> { got = co_await c.future(gatedProvider); };
        auto task = waiter();
        QVERIFY(!got);
        g1.open(3);
        c.flush();
        QCOMPARE(got, 3);

        failuresLeft = 1;
        // A logic error is not retried, so the waiting coroutine gets it right away and no retry
        // delay comes in between.
        failAsLogic = true;
        QString error;
        auto failing = [&]() -> QCoro::Task<void> {
            try {
                co_await c.future(flakyProvider);
            } catch (const std::exception& e) {
                error = e.what();
            }
        };
        auto task2 = failing();
        c.flush();
        QCOMPARE(error, QString("bug"));
    }

    void streamEmitsAndIsCancelledOnDispose() {
        Gate g1;
        gates[0] = &g1;
        ProviderContainer c;
        QList<int> values;
        auto sub = c.listen(
            tickerProvider,
            [&](const AsyncValue<int>& v) {
                if (v.isData())
                    values << v.value();
            },
            true);
        g1.open(2);
        // The 1 was emitted before the gate was reached, the 2 inside open().
        QCOMPARE(values, (QList<int>{1, 2}));
        sub.close();
        c.flush();
        QCOMPARE(builds, (QStringList{"ticker", "ticker cancelled"}));
        QVERIFY(!c.exists(tickerProvider));
    }

    void familyKeysByArgument() {
        ProviderContainer c;
        // Equal arguments give the very same provider object, and the container can therefore find
        // its state again on a later call.
        QCOMPARE(&greetingFamily("Anna"), &greetingFamily("Anna"));
        QVERIFY(&greetingFamily("Anna") != &greetingFamily("Ben"));
        auto a = c.listen(greetingFamily("Anna"), [](const AsyncValue<QString>&) {});
        auto b = c.listen(greetingFamily("Ben"), [](const AsyncValue<QString>&) {});
        QCOMPARE(c.read(greetingFamily("Anna")).value(), QString("Hallo Anna"));
        QCOMPARE(c.read(greetingFamily("Ben")).value(), QString("Hallo Ben"));
        b.close();
        c.flush();
        QVERIFY(c.exists(greetingFamily("Anna")));
        QVERIFY(!c.exists(greetingFamily("Ben")));
    }

    // Overrides replace a provider in one container only; what depends on it sees the
    // replacement, and the replacement lives and goes like the provider it stands for.
    void overridesReplaceProvidersInOneContainer() {
        ProviderContainer::Options options;
        options.overrides = {overrideWithValue(leftProvider, 100),
                             overrideWith(flakyProvider,
                                          [](Ref) -> QCoro::Task<int> {
                                              builds << "flaky stand-in";
                                              co_return 5;
                                          }),
                             overrideWith(autoSourceProvider, [](Ref) {
                                 builds << "autoSource stand-in";
                                 return std::make_unique<StateController<int>>(3);
                             })};
        ProviderContainer c(std::move(options));
        // 100 from the override plus 10 from the real rightProvider. The log below has no "left",
        // as the replaced builder never runs.
        QCOMPARE(c.read(sumProvider), 110);
        {
            auto sub = c.listen(flakyProvider, [](const AsyncValue<int>&) {});
            c.flush();
            QCOMPARE(c.read(flakyProvider).value(), 5);
        }
        {
            auto sub = c.listen(autoDerivedProvider, [](int) {});
            QCOMPARE(c.read(autoDerivedProvider), 6);
            c.notifier(autoSourceProvider).set(4);
            c.flush();
            QCOMPARE(c.read(autoDerivedProvider), 8);
        }
        c.flush();
        QVERIFY(!c.exists(autoSourceProvider)); // auto-dispose holds for the stand-in too
        QCOMPARE(builds, (QStringList{"sum", "right", "flaky stand-in", "autoDerived",
                                      "autoSource stand-in", "autoDerived gone", "autoDerived",
                                      "autoDerived gone"}));

        ProviderContainer plain;
        QCOMPARE(plain.read(sumProvider), 12);
    }

    // A guard for a container that a coroutine may outlive.
    void weakContainerKnowsWhenTheContainerIsGone() {
        WeakContainer weak;
        QVERIFY(!weak);
        {
            ProviderContainer c;
            weak = WeakContainer(c);
            QCOMPARE(weak.get(), &c);
        }
        QVERIFY(!weak.get());
    }

    void dependencyCycleIsAnError() {
        ProviderContainer c;
        // The two builders watch each other; the read has to end in an exception instead of
        // recursing without end.
        QVERIFY_THROWS_EXCEPTION(ProgrammingError, c.read(cycleA));
    }

    // Coroutines still waiting when the container goes end with ProviderDisposed.
    void teardownEndsWaitingComputations() {
        // The gate and `ended` stand outside the block because coroutines still refer to them when
        // the container is gone.
        Gate g1;
        gates[0] = &g1;
        bool ended = false;
        {
            ProviderContainer c;
            auto sub = c.listen(doubledProvider, [](const AsyncValue<int>&) {});
            // What the coroutine needs after its wait travels as parameters, so it lives in the
            // coroutine's own frame: the container resumes it after every local here is gone.
            auto task = [](ProviderContainer& container, bool* done) -> QCoro::Task<void> {
                try {
                    co_await container.future(doubledProvider);
                } catch (const ProviderDisposed&) {
                    *done = true;
                }
            }(c, &ended);
        }
        QVERIFY(ended);
        g1.open(1); // the builder's own wait ends later; its result goes nowhere
    }
};

// Provides main() with a QCoreApplication, which is all these tests need. The moc output is
// included after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ProviderContainerTest)
#include "test_provider_container.moc"

// Cook mode's pages and the step timer, with recording platform services and a hand-driven
// clock.

#include "core/platform_services.h"
#include "core/ui_service.h"
#include "features/cook_mode/cook_mode_screen.h"
#include "features/cook_mode/timer_sheet.h"
#include "services/attention.h"
#include "services/recording_keep_awake.h"
#include "support/recording_ui_service.h"

#include <memory>
#include <QtTest>

using namespace zestrel;

namespace {

// The list is taken by value and moved into the recipe, so a caller can hand over a temporary
// without copying it.
Recipe recipeWithSteps(QStringList steps) {
    return Recipe(Recipe::Fields{
        .id = QStringLiteral("r1"), .title = QStringLiteral("Brot"), .steps = std::move(steps)});
}

} // namespace

// Each test gets its own recorders and container. The recorders are shared: the container hands
// them to the screens through their interfaces, while the fields here keep the concrete types so
// that tests can read what was recorded.
class TestCookMode : public QObject {
    Q_OBJECT

    std::shared_ptr<services::RecordingKeepAwake> keepAwake_;
    // Timer tests pass this one straight to a TimerSheet, without going through the container.
    std::shared_ptr<services::RecordingAttention> attention_;
    std::shared_ptr<RecordingUiService> ui_;
    std::unique_ptr<state::ProviderContainer> container_;

    // Builds the screen on the current container, so init() must have run. The recipe is passed in
    // with the route, and its id matches the one in the path.
    std::unique_ptr<CookModeScreen> openCookMode(QStringList steps) {
        return std::make_unique<CookModeScreen>(ScreenContext(
            *container_, nullptr, QStringLiteral("/recipe/r1/cook"),
            {{QStringLiteral("id"), QStringLiteral("r1")}}, recipeWithSteps(std::move(steps))));
    }

private slots:
    // QtTest runs this before each test function and each data row, so recorded calls, requests
    // and sheets start out empty.
    void init() {
        keepAwake_ = std::make_shared<services::RecordingKeepAwake>();
        attention_ = std::make_shared<services::RecordingAttention>();
        ui_ = std::make_shared<RecordingUiService>();
        state::ProviderContainer::Options options;
        // Each recorder is converted to a pointer to its interface before it goes into the
        // override.
        options.overrides = {
            state::overrideWithValue(keepAwakeProvider,
                                     std::shared_ptr<services::KeepAwake>(keepAwake_)),
            state::overrideWithValue(attentionProvider,
                                     std::shared_ptr<services::Attention>(attention_)),
            state::overrideWithValue(uiServiceProvider, std::shared_ptr<UiService>(ui_)),
        };
        container_ = std::make_unique<state::ProviderContainer>(std::move(options));
    }

    // Runs after a test function has returned and its local screens are destroyed, so the
    // container outlives the screens built on it.
    void cleanup() { container_.reset(); }

    // Pages, progress and buttons follow the index; a single step is finished at once.
    void pagesAndProgress() {
        // With one step, page 0 is both first and last, and progress is 1 / 1.
        auto one = openCookMode({QStringLiteral("Alles verrühren")});
        QVERIFY(one->onFirstPage());
        QVERIFY(one->onLastPage());
        QCOMPARE(one->progress(), 1.0);
        QCOMPARE(one->stepHeading(0), QStringLiteral("Schritt 1 / 1"));

        auto three = openCookMode({"a", "b", "c"});
        // The page being shown counts towards progress: page 0 of three gives 1 / 3, not 0.
        QCOMPARE(three->progress(), 1.0 / 3);
        // Going back from the first page must leave the index at 0 and not make it negative.
        three->previous();
        QCOMPARE(three->pageIndex(), 0);
        three->next();
        three->next();
        QVERIFY(three->onLastPage());
        QCOMPARE(three->stepHeading(2), QStringLiteral("Schritt 3 / 3"));
        // Going on from the last page must stay at index 2, which also keeps progress from passing
        // 1.0.
        three->next();
        QCOMPARE(three->pageIndex(), 2);
        QCOMPARE(three->progress(), 1.0);
    }

    // The timer button of a page: the step's minutes, or none.
    void stepTimerButton_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("minutes");
        QTest::newRow("hours") << "Den Teig 2 Std. gehen lassen" << 120;
        // -1 stands for a step without a time.
        QTest::newRow("none") << "Backen, bis er goldbraun ist" << -1;
        // A range counts with its upper end, so 10-15 gives 15.
        QTest::newRow("range") << "10-15 Minuten köcheln" << 15;
        // The comma is a decimal sign and hours become minutes: 1.5 * 60 = 90.
        QTest::newRow("fraction") << "1,5 Stunden schmoren" << 90;
        // Zero is a time that was found and must stay distinct from -1, so this row still gets a
        // timer button.
        QTest::newRow("zero") << "0 Min. ruhen" << 0;
    }
    void stepTimerButton() {
        QFETCH(QString, step);
        QFETCH(int, minutes);
        auto screen = openCookMode({step});
        QCOMPARE(screen->stepMinutes(0), minutes);
        // A step without a time has no button to check.
        if (minutes < 0)
            return;
        QCOMPARE(screen->timerButtonText(0),
                 QStringLiteral("Timer starten (%1 Min.)").arg(minutes));

        // The button opens the sheet set to those minutes, running from its first frame.
        screen->openStepTimer(0);
        QCOMPARE(ui_->sheets.size(), 1);
        QVERIFY(ui_->sheets.first().view.toString().endsWith("cook_mode/TimerSheetView.qml"));
    }

    // The display stays awake exactly as long as cook mode is open.
    void keepAwakeFollowsTheScreen() {
        auto screen = openCookMode({"a"});
        QVERIFY(keepAwake_->held);
        // Destroying the screen is what releases the display; no separate call is made.
        screen.reset();
        QVERIFY(!keepAwake_->held);
        // Comparing the whole list also rules out a second hold or release.
        QCOMPARE(keepAwake_->calls, QStringList({"hold", "release"}));
    }

    // 1 minute: 01:00, 00:59 after a beat, "Fertig!" after 60, then the window is called.
    void timerCountsDown() {
        TimerSheet sheet(1, false, attention_);
        QVERIFY(!sheet.timerSet());
        // One minute is the lower limit, so the decrease() that follows changes nothing.
        QVERIFY(!sheet.canDecrease());
        sheet.decrease();
        QCOMPARE(sheet.selectedMinutes(), 1);
        sheet.start();
        QVERIFY(sheet.ticking());
        QCOMPARE(sheet.remainingText(), QStringLiteral("01:00"));
        // Each tick() stands for one second, so the test needs no real waiting.
        sheet.tick();
        QCOMPARE(sheet.remainingText(), QStringLiteral("00:59"));
        // Beats 1 to 58 plus the tick above make 59, which leaves 60 - 59 = 1 second.
        for (int beat = 1; beat < 59; ++beat)
            sheet.tick();
        QCOMPARE(sheet.remainingText(), QStringLiteral("00:01"));
        QVERIFY(attention_->requests.isEmpty());
        sheet.tick();
        QCOMPARE(sheet.remainingText(), QStringLiteral("Fertig!"));
        QVERIFY(sheet.finished());
        QVERIFY(!sheet.ticking());
        // The attention request comes with the final tick, and exactly once.
        QCOMPARE(attention_->requests.size(), 1);

        // Reset brings back the selection with the started minutes.
        sheet.cancelTimer();
        QVERIFY(!sheet.timerSet());
        QCOMPARE(sheet.selectedMinutes(), 1);
    }

    void timerSelection() {
        // Without given minutes the selection starts at 5.
        TimerSheet plain({}, false, attention_);
        QCOMPARE(plain.selectedMinutes(), 5);
        plain.shown(); // not asked to start
        QVERIFY(!plain.timerSet());

        TimerSheet two(2, false, attention_);
        QVERIFY(two.canDecrease());
        two.decrease();
        QCOMPARE(two.selectedMinutes(), 1);
        two.increase();
        two.increase();
        QCOMPARE(two.selectedMinutes(), 3);

        // With the second argument true, shown() starts the timer itself. Minutes are not folded
        // into hours, so two hours read 120:00.
        TimerSheet step(120, true, attention_);
        step.shown();
        QCOMPARE(step.remainingText(), QStringLiteral("120:00"));
        step.shown(); // once only
        step.tick();
        QCOMPARE(step.remainingText(), QStringLiteral("119:59"));

        // A timer of zero minutes is finished as soon as it starts, without waiting for a tick.
        TimerSheet zero(0, true, attention_);
        zero.shown();
        QVERIFY(zero.finished());
        QVERIFY(!zero.ticking());
    }

    // Closing the sheet ends its timer: the next sheet starts at the selection.
    void timerEndsWithItsSheet() {
        auto screen = openCookMode({"20 Minuten backen"});
        // Set before the sheet opens, so that it stays open until closeSheet() and its model can
        // be examined.
        ui_->holdSheets = true;
        screen->openStepTimer(0);
        // A QPointer turns null when its object is destroyed, which lets the test observe the end
        // of the sheet's model.
        QPointer<QObject> model = ui_->sheets.first().model;
        auto* sheet = qobject_cast<TimerSheet*>(model.data());
        QVERIFY(sheet);
        sheet->shown();
        QVERIFY(sheet->ticking());
        ui_->closeSheet();
        // Keeps the event loop running while it waits, so a deferred deletion can take place.
        QTRY_VERIFY(model.isNull());

        // Opened without a step, the sheet must show the default 5 minutes and nothing of the
        // earlier 20.
        screen->openTimer();
        auto* again = qobject_cast<TimerSheet*>(ui_->sheets.last().model.data());
        QVERIFY(again);
        again->shown();
        QVERIFY(!again->timerSet());
        QCOMPARE(again->selectedMinutes(), 5);
        ui_->closeSheet();
    }
};

QTEST_GUILESS_MAIN(TestCookMode)
#include "tst_cook_mode.moc"

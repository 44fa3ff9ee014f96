// Cook mode through its view, against the suite's backend: opened from the recipe's detail
// screen (or by its address), pages turned by keys, the step timers, and the display kept awake
// for exactly as long as the screen is open, however it is left.
#include "data/repositories/family_repository.h"
#include "data/repositories/recipe_repository.h"
#include "recipe_window.h"

#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

constexpr int wait = 20000;

} // namespace

class TestCookModeFlow : public QObject {
    Q_OBJECT

    AppFixture fixture_;
    RecipeWindow window_;
    QString id_;

    QString detail() const { return "/recipe/" + id_; }
    QString cook() const { return "/recipe/" + id_ + "/cook"; }

    // From the list, as a user goes: the card, then "Kochmodus starten".
    bool openFromTheDetail() {
        window_.router().go("/");
        if (!window_.showing("Unsere Rezepte"))
            return false;
        QQuickItem* card = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    card = itemsNamed(window_.find("recipeList"), "cardTitle").value(0);
                    return card != nullptr;
                },
                wait) ||
            !window_.click(card) || !window_.showing("Rezept"))
            return false;
        QQuickItem* start = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (start = window_.find("cookModeButton")) && start->isEnabled(); },
                wait))
            return false;
        return window_.click(start) && window_.showing("Hefezopf") &&
               window_.router().location() == cook();
    }
    QQuickItem* pages() const { return window_.find("pages"); }
    QQuickItem* shownPage() const {
        QQuickItem* list = pages();
        return list ? list->property("currentItem").value<QQuickItem*>() : nullptr;
    }
    // What the page on screen shows under `name`; empty when it is hidden there.
    QString onShownPage(const QString& name) const {
        const QQuickItem* found = itemsNamed(shownPage(), name).value(0);
        return found ? found->property("text").toString() : QString();
    }
    // The page has come to rest where the index says: its pager shows it whole.
    bool restsOn(int index) const {
        QQuickItem* list = pages();
        return list && list->property("currentIndex").toInt() == index &&
               qFuzzyCompare(1.0 + list->property("contentX").toReal(),
                             1.0 + index * list->width());
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(fixture_.start(), qPrintable(fixture_.error()));
        fixture_.signUpFresh(QStringLiteral("Bäckerin"));
        const QString family =
            awaitTask(FamilyRepository(fixture_.client()).createFamily("Backstube"));
        id_ = awaitTask(RecipeRepository(fixture_.client())
                            .createRecipe(
                                Recipe({.familyId = family,
                                        .title = "Hefezopf",
                                        .steps = {"Teig kneten", "Den Teig 1,5 Std. gehen lassen",
                                                  "Bei 180 Grad 10 Minuten backen"}})))
                  .id();
        QVERIFY(window_.start(fixture_));
        QTRY_COMPARE_WITH_TIMEOUT(window_.router().location(), QString("/"), wait);
    }
    void cleanupTestCase() {
        window_.stop();
        fixture_.stop();
    }

    // Right, Page Down and Space forward, Left and Page Up back, never past either end; the
    // heading, progress, timer button and buttons follow the page.
    void turnPagesByKeys() {
        QVERIFY(openFromTheDetail());
        struct Shown {
            Qt::Key key; // Qt::Key_unknown: as opened
            int index;
            const char* timer; // empty: no timer button
        };
        const QList<Shown> walk{
            {Qt::Key_unknown, 0, ""},
            {Qt::Key_Right, 1, "Timer starten (90 Min.)"},
            {Qt::Key_Left, 0, ""},
            {Qt::Key_Left, 0, ""},
            {Qt::Key_PageDown, 1, "Timer starten (90 Min.)"},
            {Qt::Key_Space, 2, "Timer starten (10 Min.)"},
            {Qt::Key_Right, 2, "Timer starten (10 Min.)"},
            {Qt::Key_PageUp, 1, "Timer starten (90 Min.)"},
        };
        for (const Shown& step : walk) {
            if (step.key != Qt::Key_unknown)
                window_.key(step.key);
            QTRY_VERIFY2(restsOn(step.index), qPrintable(QString::number(step.index)));
            QCOMPARE(onShownPage("stepHeading"), QString("Schritt %1 / 3").arg(step.index + 1));
            QCOMPARE(onShownPage("stepTimerButton"), QString(step.timer));
            QCOMPARE(window_.find("progressBar")->property("value").toReal(),
                     (step.index + 1) / 3.0);
            QCOMPARE(window_.find("previousButton")->isEnabled(), step.index > 0);
            QCOMPARE(window_.textOf("nextButton"), QString(step.index == 2 ? "Fertig" : "Weiter"));
        }
        QCOMPARE(onShownPage("stepText"), QString("Den Teig 1,5 Std. gehen lassen"));
        window_.key(Qt::Key_Escape);
        QVERIFY(window_.showing("Rezept"));
        QTRY_VERIFY(!window_.keepAwake().held);
    }

    // The page's button opens the timer at the step's minutes and running; the title bar's at
    // the selection. While a sheet is open the steps stay; Escape closes only the sheet.
    void timerSheets() {
        QVERIFY(openFromTheDetail());
        window_.key(Qt::Key_Right);
        QTRY_VERIFY(restsOn(1));
        QVERIFY(window_.click(itemsNamed(shownPage(), "stepTimerButton").value(0)));
        QTRY_VERIFY(window_.ui().sheetOpen());
        QQuickItem* remaining = nullptr;
        QTRY_VERIFY((remaining = window_.findInWindow("remainingText")) && remaining->isVisible());
        QCOMPARE(remaining->property("text").toString(), QString("90:00"));
        QTRY_COMPARE_WITH_TIMEOUT(remaining->property("text").toString(), QString("89:59"), 3000);

        window_.key(Qt::Key_Right);
        QVERIFY(restsOn(1));
        window_.key(Qt::Key_Escape);
        QTRY_VERIFY(!window_.ui().sheetOpen());
        QCOMPARE(window_.router().location(), cook());
        QVERIFY(window_.keepAwake().held);

        QVERIFY(window_.click("timerButton"));
        QTRY_VERIFY(window_.ui().sheetOpen());
        QQuickItem* selected = nullptr;
        QTRY_VERIFY((selected = window_.findInWindow("selectedMinutes")) && selected->isVisible());
        QCOMPARE(selected->property("text").toString(), QString("5 min"));
        QVERIFY(window_.findInWindow("startButton")->isVisible());
        QVERIFY(!window_.findInWindow("remainingText")->isVisible());
        window_.key(Qt::Key_Escape);
        QTRY_VERIFY(!window_.ui().sheetOpen());
        QCOMPARE(window_.router().location(), cook());

        window_.key(Qt::Key_Escape);
        QVERIFY(window_.showing("Rezept"));
        QTRY_VERIFY(!window_.keepAwake().held);
    }

    // One hold when the screen opens, one release when it goes, whichever way.
    void keepAwakeUntilLeft_data() {
        QTest::addColumn<bool>("byAddress");
        QTest::addColumn<QString>("leave");
        QTest::newRow("Escape") << false << "escape";
        QTest::newRow("Fertig on the last page") << false << "done";
        QTest::newRow("title bar's back button") << false << "back";
        QTest::newRow("stack replaced") << false << "replaced";
        QTest::newRow("opened by address, Escape") << true << "escape";
    }
    void keepAwakeUntilLeft() {
        QFETCH(bool, byAddress);
        QFETCH(QString, leave);

        if (byAddress) {
            window_.router().go(detail());
            QVERIFY(window_.showing("Rezept"));
            window_.keepAwake().calls.clear();
            // Without the recipe at hand the screen reads it from the backend.
            window_.router().push(cook());
            QVERIFY(window_.showing("Hefezopf"));
            QTRY_COMPARE_WITH_TIMEOUT(onShownPage("stepHeading"), QString("Schritt 1 / 3"), wait);
        } else {
            window_.keepAwake().calls.clear();
            QVERIFY(openFromTheDetail());
        }
        QVERIFY(window_.keepAwake().held);
        QCOMPARE(window_.keepAwake().calls, QStringList{"hold"});

        if (leave == "escape") {
            window_.key(Qt::Key_Escape);
        } else if (leave == "done") {
            window_.key(Qt::Key_Right);
            window_.key(Qt::Key_Right);
            QTRY_VERIFY(restsOn(2));
            QVERIFY(window_.click("nextButton"));
        } else if (leave == "back") {
            QVERIFY(window_.click("backButton"));
        } else {
            window_.router().go("/");
        }
        QVERIFY(window_.showing(leave == "replaced" ? "Unsere Rezepte" : "Rezept"));
        QTRY_VERIFY(!window_.keepAwake().held);
        QCOMPARE(window_.keepAwake().calls, (QStringList{"hold", "release"}));
    }
};

QTEST_MAIN(TestCookModeFlow)
#include "tst_cook_mode_flow.moc"

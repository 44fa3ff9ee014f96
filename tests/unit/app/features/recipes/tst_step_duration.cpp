/*
 * Checks which number of minutes is read out of a German cooking step. The table pairs a sentence
 * with the expected minutes, and the test maps an empty result to -1 so that both fit in one int
 * column. Hours are tried before minutes, and the first kind that gives a usable value decides.
 */
#include "features/recipes/step_duration.h"

#include <QtTest>

using namespace zestrel;

class TestStepDuration : public QObject {
    Q_OBJECT

private slots:
    void extractMinutesFromStep_data();
    void extractMinutesFromStep();
};

void TestStepDuration::extractMinutesFromStep_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("minutes"); // -1 for none

    QTest::newRow("Std.") << "Den Teig 2 Std. gehen lassen" << 120;
    QTest::newRow("no duration") << "Backen, bis er goldbraun ist" << -1;
    // The 10 is followed by a hyphen and not by a unit, so only the 15 qualifies.
    QTest::newRow("range: digits right before the unit") << "10-15 Minuten köcheln" << 15;
    QTest::newRow("hours win, minutes not added") << "1 Stunde 30 Minuten garen" << 60;
    QTest::newRow("hours win even later in the text")
        << "Nach 10 Minuten umrühren, dann 1 Stunde backen" << 60;
    QTest::newRow("decimal comma hours") << "1,5 Stunden schmoren" << 90;
    QTest::newRow("decimal comma, Std.") << "1,5 Std. gehen lassen" << 90;
    QTest::newRow("decimal point hours") << "2.25 Stunden garen" << 135;
    // 0.33 × 60 is 19.8, which rounds to 20.
    QTest::newRow("fraction rounded to the minute") << "0,33 Stunden" << 20;
    // Minutes accept no decimals, so the match starts after the comma and finds 5.
    QTest::newRow("minutes keep whole digits") << "2,5 Minuten ruhen" << 5;
    QTest::newRow("unit prefix is enough") << "3 Minzblätter dazugeben" << 3;
    // Zero is a real result and must stay distinct from "none".
    QTest::newRow("zero") << "0 Minuten warten" << 0;
    QTest::newRow("case ignored") << "20 MIN ruhen lassen" << 20;
    QTest::newRow("no space, Std") << "2std kühlen" << 120;
    QTest::newRow("Min.") << "Bei 180 Grad 45min. backen" << 45;
    QTest::newRow("Stunden") << "3 Stunden marinieren" << 180;
    QTest::newRow("no-break space") << "20\u00A0Minuten ziehen lassen" << 20;
    QTest::newRow("ASCII digits only") << "٣ Minuten" << -1;
    QTest::newRow("number after the unit") << "Minuten: 5" << -1;
    QTest::newRow("Stück is no unit") << "2 Stück Butter" << -1;
    // The number doesn't fit in a 32-bit int, so there is no result instead of a wrapped one.
    QTest::newRow("too many minutes") << "99999999999 Minuten" << -1;
    // 99999999 × 60 is 5999999940, above the int limit of 2147483647, so the hours are dropped and
    // the 5 minutes are used.
    QTest::newRow("too many hours fall back to minutes") << "99999999 Stunden, 5 Minuten" << 5;
}

void TestStepDuration::extractMinutesFromStep() {
    QFETCH(QString, step);
    QFETCH(int, minutes);

    // Qualified because the slot has the same name as the function it tests.
    QCOMPARE(zestrel::extractMinutesFromStep(step).value_or(-1), minutes);
}

QTEST_GUILESS_MAIN(TestStepDuration)
#include "tst_step_duration.moc"

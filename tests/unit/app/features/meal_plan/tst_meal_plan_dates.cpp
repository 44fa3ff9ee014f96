/*
 * Checks the calendar arithmetic and the German labels of the meal plan. Dates are local
 * midnights, and steps between them must count calendar days, not blocks of 24 hours. The cases
 * therefore gather around the two clock changes of 2024, and a check that runs first makes sure
 * the zone in use has the autumn one. One test chains week start, day steps and labels over a
 * whole week, as a plan of seven days needs them.
 */
#include "features/meal_plan/meal_plan_dates.h"

#include <QtTest>

using namespace zestrel;

namespace {

// Builds a local time; with hour and minute left out it is the midnight used for expected values.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

} // namespace

class TestMealPlanDates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dateOnlyKeepsOwnCalendarDate();
    void startOfWeek_data();
    void startOfWeek();
    void weekAcrossAutumnChange();
    void calendarDaySteps_data();
    void calendarDaySteps();
    void labels_data();
    void labels();
};

// QtTest runs this before the other tests and skips them all if it fails.
void TestMealPlanDates::initTestCase() {
    // The daylight-saving cases below mean nothing in a zone without it.
    QVERIFY(QDateTime(QDate(2024, 10, 27), QTime(0, 0))
                .secsTo(QDateTime(QDate(2024, 10, 28), QTime(0, 0))) == 25 * 3600);
}

void TestMealPlanDates::dateOnlyKeepsOwnCalendarDate() {
    const QDateTime lateEvening = dateOnly(local(2024, 3, 5, 23, 30));
    QCOMPARE(lateEvening, local(2024, 3, 5));
    // Comparing two QDateTime values compares moments, so a UTC value for the same moment would
    // pass the line above. The time spec needs its own check.
    QCOMPARE(lateEvening.timeSpec(), Qt::LocalTime);

    // 23:30 UTC is already 6 March in Berlin; the value's own date counts.
    QCOMPARE(dateOnly(QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC)), local(2024, 3, 5));
}

void TestMealPlanDates::startOfWeek_data() {
    QTest::addColumn<QDateTime>("day");
    QTest::addColumn<QDateTime>("monday");

    QTest::newRow("Sunday") << local(2024, 6, 9, 18, 0) << local(2024, 6, 3);
    QTest::newRow("Monday") << local(2024, 6, 3, 8, 15) << local(2024, 6, 3);
    QTest::newRow("Monday midnight") << local(2024, 6, 3) << local(2024, 6, 3);
    // 1 January 2025 is a Wednesday, so its Monday lies two days back in the old year.
    QTest::newRow("across the year") << local(2025, 1, 1, 12, 0) << local(2024, 12, 30);
    // Taking off 6 * 24 hours from 23:00 would land on Tuesday 22 October at 00:00, because the
    // Sunday has 25 hours.
    QTest::newRow("autumn change Sunday") << local(2024, 10, 27, 23, 0) << local(2024, 10, 21);
    QTest::newRow("Monday after autumn change")
        << local(2024, 10, 28, 0, 30) << local(2024, 10, 28);
    QTest::newRow("spring change Sunday") << local(2024, 3, 31, 3, 30) << local(2024, 3, 25);
}

void TestMealPlanDates::startOfWeek() {
    QFETCH(QDateTime, day);
    QFETCH(QDateTime, monday);

    // The namespace is needed: inside this class the bare name would find the test function
    // itself.
    const QDateTime start = zestrel::startOfWeek(day);
    QCOMPARE(start, monday);
    QCOMPARE(start.time(), QTime(0, 0));
}

void TestMealPlanDates::weekAcrossAutumnChange() {
    // The Wednesday leads to Monday 21 October, so the loop ends on the 25-hour Sunday.
    const QDateTime weekStart = zestrel::startOfWeek(local(2024, 10, 23, 12, 0));
    QStringList labels;
    for (int i = 0; i < 7; ++i) {
        const QDateTime day = addCalendarDays(weekStart, i);
        QCOMPARE(day.time(), QTime(0, 0));
        labels.append(dayLabel(day));
    }
    QCOMPARE(labels, (QStringList{"Montag, 21.10.", "Dienstag, 22.10.", "Mittwoch, 23.10.",
                                  "Donnerstag, 24.10.", "Freitag, 25.10.", "Samstag, 26.10.",
                                  "Sonntag, 27.10."}));

    // Adding 7 * 24 hours would stop at 23:00 on Sunday 27 October, an hour short of the next
    // Monday.
    const QDateTime nextWeek = addCalendarDays(weekStart, 7);
    QCOMPARE(nextWeek, local(2024, 10, 28));
    QCOMPARE(formatDate(nextWeek) + " – " + formatDate(addCalendarDays(nextWeek, 6)),
             "28.10. – 03.11.");
    QCOMPARE(addCalendarDays(nextWeek, -7), weekStart);
}

void TestMealPlanDates::calendarDaySteps_data() {
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("over the 25-hour day") << local(2024, 10, 27) << 1 << local(2024, 10, 28);
    // A step of 24 hours would give 01:00 on 1 April, since 31 March has only 23 hours.
    QTest::newRow("over the 23-hour day") << local(2024, 3, 31) << 1 << local(2024, 4, 1);
    // Going back 7 * 24 hours would end at 23:00 on 24 March, one calendar day too early.
    QTest::newRow("back over the spring change") << local(2024, 4, 1) << -7 << local(2024, 3, 25);
    QTest::newRow("time of day dropped") << local(2024, 10, 26, 23, 30) << 1 << local(2024, 10, 27);
    // Thirteen steps reach the last of 14 days, because the starting day counts as the first.
    QTest::newRow("14 days ahead") << local(2024, 10, 20) << 13 << local(2024, 11, 2);
}

void TestMealPlanDates::calendarDaySteps() {
    QFETCH(QDateTime, from);
    QFETCH(int, days);
    QFETCH(QDateTime, expected);

    const QDateTime day = addCalendarDays(from, days);
    QCOMPARE(day, expected);
    QCOMPARE(day.time(), QTime(0, 0));
}

void TestMealPlanDates::labels_data() {
    QTest::addColumn<QDateTime>("day");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("label");

    // The two formats differ in padding: formatDate writes 03.06., while dayLabel writes 3.6.
    // without zeros.
    QTest::newRow("single digits") << local(2024, 6, 3) << "03.06."
                                   << "Montag, 3.6.";
    QTest::newRow("Thursday") << local(2024, 6, 6, 20, 0) << "06.06."
                              << "Donnerstag, 6.6.";
    QTest::newRow("double digits") << local(2024, 12, 22) << "22.12."
                                   << "Sonntag, 22.12.";
    QTest::newRow("Saturday") << local(2024, 11, 30) << "30.11."
                              << "Samstag, 30.11.";
}

void TestMealPlanDates::labels() {
    QFETCH(QDateTime, day);
    QFETCH(QString, date);
    QFETCH(QString, label);

    QCOMPARE(formatDate(day), date);
    QCOMPARE(dayLabel(day), label);
}

QTEST_GUILESS_MAIN(TestMealPlanDates)
#include "tst_meal_plan_dates.moc"

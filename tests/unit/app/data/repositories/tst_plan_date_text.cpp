/*
 * Checks that planDateText writes a QDateTime as year-month-day text taken from the value's own
 * date fields, without moving it to another time zone first.
 */
#include "data/repositories/plan_date_text.h"

#include <QtTest>

using namespace zestrel;

class TestPlanDateText : public QObject {
    Q_OBJECT

private slots:
    void planDateText_data();
    void planDateText();
};

void TestPlanDateText::planDateText_data() {
    QTest::addColumn<QDateTime>("day");
    QTest::addColumn<QString>("text");

    QTest::newRow("late evening stays on its day")
        << QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::LocalTime) << "2024-03-05";
    QTest::newRow("just after local midnight")
        << QDateTime(QDate(2024, 3, 6), QTime(0, 30), Qt::LocalTime) << "2024-03-06";
    // Were the value converted to local time first, a zone one hour ahead of UTC would turn 23:30
    // into 00:30 of the next day and the text into 2024-03-06.
    QTest::newRow("UTC fields, not converted")
        << QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC) << "2024-03-05";
    QTest::newRow("year padded to four digits")
        << QDateTime(QDate(987, 3, 5), QTime(12, 0), Qt::LocalTime) << "0987-03-05";
    QTest::newRow("autumn change")
        << QDateTime(QDate(2024, 10, 27), QTime(0, 0), Qt::LocalTime) << "2024-10-27";
}

void TestPlanDateText::planDateText() {
    QFETCH(QDateTime, day);
    QFETCH(QString, text);

    QCOMPARE(zestrel::planDateText(day), text);
}

QTEST_GUILESS_MAIN(TestPlanDateText)
#include "tst_plan_date_text.moc"

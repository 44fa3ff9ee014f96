/*
 * Runs scaleAmount over a table of amounts as a cook would type them and compares the returned
 * text exactly, so unit, spacing and decimal comma all count. Qt Test calls scaleAmount_data()
 * first to fill the table, then scaleAmount() once per row, which fetches the columns by name. The
 * class keeps no fields, so rows don't depend on each other and a new case needs only another row.
 */
#include "features/recipes/ingredient_scaling.h"

#include <QtTest>

using namespace zestrel;

class TestIngredientScaling : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the table function must be called like the test plus
    // "_data".
    void scaleAmount_data();
    void scaleAmount();
};

void TestIngredientScaling::scaleAmount_data() {
    QTest::addColumn<QString>("amount");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("expected");

    // Worked examples.
    QTest::newRow("200 g x1.5") << "200 g" << 1.5 << "300 g";
    QTest::newRow("400 g Mehl x0.5") << "400 g Mehl" << 0.5 << "200 g Mehl";
    QTest::newRow("1,5 kg x2") << "1,5 kg" << 2.0 << "3 kg";
    QTest::newRow("0,5 l x3") << "0,5 l" << 3.0 << "1,5 l";
    QTest::newRow("2 EL x1.25") << "2 EL" << 1.25 << "2,5 EL";
    QTest::newRow("3 EL x0.25") << "3 EL" << 0.25 << "0,75 EL";
    // 100 × 2/3 is 66.666…, so the second decimal is rounded, not cut off.
    QTest::newRow("100 ml x2/3") << "100 ml" << 2.0 / 3 << "66,67 ml";
    QTest::newRow("125 ml x1/3") << "125 ml" << 1.0 / 3 << "41,67 ml";
    QTest::newRow("1 kg x1/3") << "1 kg" << 1.0 / 3 << "0,33 kg";
    // The text after the number is never adapted, so a single egg still reads "1 Eier".
    QTest::newRow("3 Eier x1/3") << "3 Eier" << 1.0 / 3 << "1 Eier";
    QTest::newRow("0,1 l x1/3") << "0,1 l" << 1.0 / 3 << "0,03 l";
    QTest::newRow("250g x1.5") << "250g" << 1.5 << "375g";
    // A factor of 1 still goes through parsing and formatting, which is why the point comes back
    // as a comma.
    QTest::newRow("1.5 kg x1") << "1.5 kg" << 1.0 << "1,5 kg";
    QTest::newRow("1,333 kg x1") << "1,333 kg" << 1.0 << "1,33 kg";
    QTest::newRow("Salz x2") << "Salz" << 2.0 << "Salz";
    QTest::newRow("ca. 200 g x2") << "ca. 200 g" << 2.0 << "ca. 200 g";
    QTest::newRow("empty x2") << "" << 2.0 << "";

    // Only the leading number, read with "." as decimal point.
    QTest::newRow("200 g x1 unchanged") << "200 g" << 1.0 << "200 g";
    // Only the 1 is doubled and "/2 TL" is copied as it stands, so the result is 2/2 and not a
    // halved or doubled fraction.
    QTest::newRow("fraction: first number only") << "1/2 TL" << 2.0 << "2/2 TL";
    QTest::newRow("range: first number only") << "2-3 Äpfel" << 2.0 << "4-3 Äpfel";
    QTest::newRow("1.000 g is one gram") << "1.000 g" << 2.0 << "2 g";
    QTest::newRow("one separator only") << "1,5,5 kg" << 2.0 << "3,5 kg";
    // The number ends at the "e": 1 becomes 2 and "e3 g" is plain remaining text.
    QTest::newRow("exponent is not part of the number") << "1e3 g" << 2.0 << "2e3 g";
    QTest::newRow("must start with a digit") << ",5 l" << 2.0 << ",5 l";
    QTest::newRow("etwas") << "etwas" << 3.0 << "etwas";
    QTest::newRow("nach Geschmack") << "nach Geschmack" << 0.5 << "nach Geschmack";

    // Whitespace: leading dropped when scaled, kept otherwise; inner kept as typed.
    QTest::newRow("leading spaces dropped") << "  2 EL" << 1.0 << "2 EL";
    QTest::newRow("leading spaces kept without number") << "  etwas" << 2.0 << "  etwas";
    QTest::newRow("three spaces stay") << "2   EL" << 1.0 << "2   EL";
    QTest::newRow("tab stays") << "2\tEL" << 2.0 << "4\tEL";
    QTest::newRow("no-break space stays") << "200\u00A0g" << 1.5 << "300\u00A0g";
    QTest::newRow("leading no-break space dropped") << "\u00A0200 g" << 1.5 << "300 g";

    // A line break anywhere leaves the amount alone.
    QTest::newRow("final newline") << "200 g\n" << 2.0 << "200 g\n";
    QTest::newRow("inner newline") << "200 g\nMehl" << 2.0 << "200 g\nMehl";
    QTest::newRow("leading newline") << "\n200 g" << 2.0 << "\n200 g";
    QTest::newRow("newline after number") << "200\ng" << 2.0 << "200\ng";
    QTest::newRow("carriage return") << "200 g\r" << 2.0 << "200 g\r";
    QTest::newRow("line separator") << "200 g\u2028Mehl" << 2.0 << "200 g\u2028Mehl";

    // Formatting: at most two decimals, zero and near-whole values without decimals.
    QTest::newRow("0 g") << "0 g" << 5.0 << "0 g";
    QTest::newRow("1 Msp. x1/12") << "1 Msp." << 1.0 / 12 << "0,08 Msp.";
    QTest::newRow("below five thousandths") << "1 g" << 0.004 << "0 g";
    QTest::newRow("five thousandths round up") << "1 g" << 0.005 << "0,01 g";
    QTest::newRow("whole only at two decimals") << "2.001 kg" << 1.0 << "2 kg";
    QTest::newRow("trailing zero dropped") << "2,50 kg" << 1.0 << "2,5 kg";
    // The result 10000000000 is above the 32-bit range, so whole values need a 64-bit type when
    // they are formatted.
    QTest::newRow("large whole") << "5000000000 g" << 2.0 << "10000000000 g";
    QTest::newRow("large with decimals") << "123456789,5 g" << 1.0 << "123456789,5 g";

    // Values no 64-bit integer can hold are left as typed.
    QTest::newRow("beyond 64 bits") << "99999999999999999999 g" << 1.0 << "99999999999999999999 g";
    // A 1 with 400 zeros is above the largest double, about 1.8e308. The row before it is a
    // different case, because a double can hold that value and only the integer range is exceeded.
    const QString hugeNumber = "1" + QString(400, u'0') + " g";
    QTest::newRow("not finite") << hugeNumber << 1.0 << hugeNumber;
}

void TestIngredientScaling::scaleAmount() {
    QFETCH(QString, amount);
    QFETCH(double, factor);
    QFETCH(QString, expected);

    // The namespace is needed here: inside this method the plain name would find the test slot
    // itself.
    QCOMPARE(zestrel::scaleAmount(amount, factor), expected);
}

QTEST_GUILESS_MAIN(TestIngredientScaling)
#include "tst_ingredient_scaling.moc"

/*
 * Checks the unit converter at two levels: the plain function that turns a kind, a unit index and
 * typed text into result lines, and the screen that holds those three inputs. The rows of the data
 * function fix parsing, rounding and the order of the lines. The screen test then changes mode,
 * unit and text in sequence and counts the change signals, so its steps build on each other.
 */
#include "features/converter/unit_conversion.h"
#include "features/converter/unit_converter_screen.h"

#include <QtTest>

using namespace zestrel;

class TestUnitConversion : public QObject {
    Q_OBJECT

private slots:
    void conversionLines_data();
    void conversionLines();
    void screenKeepsTextAcrossModes();
};

void TestUnitConversion::conversionLines_data() {
    QTest::addColumn<UnitKind>("kind");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    const auto weight = UnitKind::Weight;
    const auto volume = UnitKind::Volume;
    // The selected unit is left out of its own results, so with g selected three of the four
    // weights remain.
    const QStringList zeroWeightsButG{"0 kg", "0 Unze (oz)", "0 Pfund (lb)"};

    // An amount that only rounds to zero keeps its decimals, so 0.001 kg prints as 0.00, whereas
    // unreadable text gives a plain 0.
    QTest::newRow("start: 1 g") << weight << 0 << "1"
                                << QStringList{"0.00 kg", "0.04 Unze (oz)", "0.00 Pfund (lb)"};
    QTest::newRow("1 kg") << weight << 1 << "1"
                          << QStringList{"1000 g", "35.27 Unze (oz)", "2.20 Pfund (lb)"};
    // The product is exactly 1000000, yet it prints with two decimals, because the short form for
    // whole numbers stops below a million.
    QTest::newRow("1000 kg: whole but not below a million")
        << weight << 1 << "1000"
        << QStringList{"1000000.00 g", "35273.99 Unze (oz)", "2204.62 Pfund (lb)"};
    QTest::newRow("1 Tasse: exact division prints whole")
        << volume << 2 << "1"
        << QStringList{"236.59 ml", "0.24 l", "16.00 EL", "48.00 TL", "8 fl oz"};
    QTest::newRow("1 EL") << volume << 3 << "1"
                          << QStringList{"14.79 ml", "0.01 l", "0.06 Tasse (US cup)", "3.00 TL",
                                         "0.50 fl oz"};
    // The comma is read as the decimal sign, so 2,5 kg becomes 2.5 * 1000 = 2500 g.
    QTest::newRow("decimal comma")
        << weight << 1 << "2,5" << QStringList{"2500 g", "88.18 Unze (oz)", "5.51 Pfund (lb)"};
    // Text with both a point and a comma counts as 0, not as 1000.5.
    QTest::newRow("grouped number does not parse")
        << weight << 1 << "1.000,5" << QStringList{"0 g", "0 Unze (oz)", "0 Pfund (lb)"};
    QTest::newRow("empty") << weight << 0 << "" << zeroWeightsButG;
    QTest::newRow("words") << weight << 0 << "zwei" << zeroWeightsButG;
    QTest::newRow("exponent") << weight << 0 << "1e3"
                              << QStringList{"1 kg", "35.27 Unze (oz)", "2.20 Pfund (lb)"};
    QTest::newRow("sign") << weight << 1 << "-2"
                          << QStringList{"-2000 g", "-70.55 Unze (oz)", "-4.41 Pfund (lb)"};
    // Index 9 is past the last volume unit. The input is then taken as 1 ml, and the ml line is
    // the one left out.
    QTest::newRow("index out of range counts as ml")
        << volume << 9 << "1"
        << QStringList{"0.00 l", "0.00 Tasse (US cup)", "0.07 EL", "0.20 TL", "0.03 fl oz"};
}

void TestUnitConversion::conversionLines() {
    QFETCH(UnitKind, kind);
    QFETCH(int, selected);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    QCOMPARE(zestrel::conversionLines(kind, selected, text), lines);
}

// The screen: a new mode starts at its first unit with the typed text kept; a cleared unit
// choice counts as the first unit.
void TestUnitConversion::screenKeepsTextAcrossModes() {
    state::ProviderContainer container(state::ProviderContainer::Options{});
    UnitConverterScreen screen{ScreenContext(container, nullptr)};
    // The spy is attached after construction, so it counts only what the setters below emit.
    QSignalSpy results(&screen, &UnitConverterScreen::resultsChanged);
    QCOMPARE(screen.results(), QStringList({"0.00 kg", "0.04 Unze (oz)", "0.00 Pfund (lb)"}));

    screen.setUnitIndex(1); // kg
    screen.setQuantityText(QStringLiteral("2,5"));
    QCOMPARE(screen.results().first(), QStringLiteral("2500 g"));
    // Mode 1 is volume. The unit falls back from index 1 to 0, so the kept 2,5 now means 2.5 ml,
    // which is 0.0025 l and prints as 0.00.
    screen.setMode(1);
    QCOMPARE(screen.unitIndex(), 0);
    QCOMPARE(screen.quantityText(), QStringLiteral("2,5"));
    QCOMPARE(screen.unitNames().first(), QStringLiteral("ml"));
    QCOMPARE(screen.results().first(), QStringLiteral("0.00 l"));
    screen.setUnitIndex(2);
    screen.setUnitIndex(-1);
    QCOMPARE(screen.unitIndex(), 0);
    // The total equals the five setter calls above, so a mode change that also resets the unit is
    // expected to announce its results once.
    QCOMPARE(results.count(), 5);
}

QTEST_GUILESS_MAIN(TestUnitConversion)
#include "tst_unit_conversion.moc"

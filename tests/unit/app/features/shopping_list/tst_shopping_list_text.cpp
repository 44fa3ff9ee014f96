/*
 * Checks the two text helpers of the shopping list: itemLabel, which joins amount and text for
 * display, and newItemText, which turns typed input into the text to store. Optional strings
 * travel through the test tables as QVariant, where an invalid value stands for an absent one.
 */
#include "features/shopping_list/shopping_list_text.h"

#include <QtTest>

using namespace zestrel;

class TestShoppingListText : public QObject {
    Q_OBJECT

private slots:
    void label_data() {
        QTest::addColumn<QVariant>("amount"); // invalid: none
        QTest::addColumn<QString>("label");

        QTest::newRow("with amount") << QVariant("200 g") << "200 g Mehl";
        QTest::newRow("empty amount: no leading space") << QVariant("") << "Mehl";
        QTest::newRow("no amount") << QVariant() << "Mehl";
    }
    void label() {
        QFETCH(QVariant, amount);
        QFETCH(QString, label);
        // An invalid variant becomes nullopt and a valid empty one becomes an empty string, so
        // both ways of having no amount reach itemLabel.
        const ShoppingListItem item(
            {.id = "1",
             .familyId = "f",
             .text = "Mehl",
             .amount = amount.isValid() ? std::optional(amount.toString()) : std::nullopt});
        QCOMPARE(itemLabel(item), label);
    }

    void typedText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing is sent

        QTest::newRow("blanks around") << "  Milch  " << QVariant("Milch");
        QTest::newRow("inner blanks kept") << "\tRote Bete " << QVariant("Rote Bete");
        QTest::newRow("only blanks") << "   " << QVariant();
        QTest::newRow("nothing") << "" << QVariant();
    }
    void typedText() {
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        const std::optional<QString> text = newItemText(typed);
        // Mapping an absent result to an invalid QVariant keeps it apart from an empty string, so
        // blank input has to yield no value at all.
        QCOMPARE(text ? QVariant(*text) : QVariant(), stored);
    }
};

QTEST_GUILESS_MAIN(TestShoppingListText)
#include "tst_shopping_list_text.moc"

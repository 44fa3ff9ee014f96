/*
 * Runs shareImageFileName over a table of titles with one fixed number, so only the title part of
 * the expected name varies. The title is cleaned, trimmed and capped, and "rezept" takes its place
 * when nothing usable is left.
 */
#include "features/share_image/share_image_file_name.h"

#include <QtTest>

using namespace zestrel;

class TestShareImageFileName : public QObject {
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
};

void TestShareImageFileName::fileName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    // Must match the number passed in fileName(), because the expected names end in it.
    const QString at = QStringLiteral("_1718000000000.png");
    QTest::newRow("inner spaces stay") << "Omas Apfelkuchen"
                                       << "Omas Apfelkuchen" + at;
    QTest::newRow("punctuation dropped, umlauts kept") << "Käse-Spätzle!"
                                                       << "KäseSpätzle" + at;
    QTest::newRow("emoji only") << QString::fromUcs4(U"\U0001F370\U0001F382") << "rezept" + at;
    QTest::newRow("empty") << ""
                           << "rezept" + at;
    QTest::newRow("only spaces") << " \t "
                                 << "rezept" + at;
    QTest::newRow("ends trimmed") << "  Brot  "
                                  << "Brot" + at;
    QTest::newRow("tabs and line breaks collapse to one space")
        << "Pasta\t\tmit\r\nPesto \u00A0 verde"
        << "Pasta mit Pesto verde" + at;
    // Dropping "&" leaves two spaces side by side, so collapsing has to happen after characters
    // are dropped.
    QTest::newRow("dropped characters leave their spaces") << "Brot & Butter"
                                                           << "Brot Butter" + at;
    QTest::newRow("other letters dropped") << "Crème brûlée"
                                           << "Crme brle" + at;
    QTest::newRow("digits and underscore kept") << "Rezept_2 (neu)"
                                                << "Rezept_2 neu" + at;
    QTest::newRow("path characters dropped") << "../..\\C:Brot?*"
                                             << "CBrot" + at;
    QTest::newRow("capped at 100 characters") << QString(120, u'a') << QString(100, u'a') + at;
    // Collapsing gives 99 letters plus " cd", 102 characters; the cut at 100 ends on the space,
    // which must then be trimmed, leaving 99.
    QTest::newRow("cap does not end on a space")
        << QString(99, u'b') + "  cd" << QString(99, u'b') + at;
}

void TestShareImageFileName::fileName() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(shareImageFileName(title, 1718000000000), expected);
}

QTEST_GUILESS_MAIN(TestShareImageFileName)
#include "tst_share_image_file_name.moc"

/*
 * Checks the colours of both app themes and the notifier that holds the chosen theme mode. The
 * palette tests build a theme and compare its named properties and its scheme map with fixed
 * colours. The notifier tests work on an ini file in a temporary place and follow one order: the
 * state is dark at once, the stored text is read later through the event loop, and a choice made
 * in between has priority. The tests therefore have to let events run before they look at a loaded
 * value.
 */
#include "core/theme_mode_provider.h"
#include "shell/theme.h"
#include "support/await_task.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;
using zestrel::testing::awaitTask;

// Lets ThemeMode be used as a column type in the test tables.
Q_DECLARE_METATYPE(zestrel::ThemeMode)

namespace {

// fromRgba keeps the alpha byte, whereas the QColor constructor taking a QRgb ignores it and would
// make 0xDE000000 opaque black.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // The app's own palette is used unchanged; everything else comes from the derived scheme.
    void palette_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QColor>("colour");

        // 0xDE is 222, and 222 / 255 is about 0.87.
        QTest::newRow("light foreground: black 87 %") << false << "foreground" << argb(0xDE000000);
        QTest::newRow("light background") << false << "background" << argb(0xFFF6FAFA);
        QTest::newRow("light surface replaced") << false << "surface" << argb(0xFFFFFFFF);
        QTest::newRow("light container") << false << "container" << argb(0xFFE9F2F1);
        QTest::newRow("light primary") << false << "primary" << QColor("#006b5f");
        QTest::newRow("light onPrimary") << false << "onPrimary" << QColor("#ffffff");
        QTest::newRow("light error") << false << "error" << QColor("#ba1a1a");
        QTest::newRow("light outline") << false << "outline" << QColor("#6f7976");
        QTest::newRow("light onSurface") << false << "onSurface" << QColor("#171d1b");

        QTest::newRow("dark foreground") << true << "foreground" << argb(0xFFFFFFFF);
        QTest::newRow("dark background") << true << "background" << argb(0xFF0D1416);
        QTest::newRow("dark surface replaced") << true << "surface" << argb(0xFF16201F);
        QTest::newRow("dark container") << true << "container" << argb(0xFF1C2A29);
        QTest::newRow("dark primary") << true << "primary" << QColor("#83d5c7");
        QTest::newRow("dark onPrimary") << true << "onPrimary" << QColor("#003731");
        QTest::newRow("dark error") << true << "error" << QColor("#ffb4ab");
        QTest::newRow("dark outline") << true << "outline" << QColor("#899390");
        QTest::newRow("dark onSurfaceVariant") << true << "onSurfaceVariant" << QColor("#bec9c5");
    }
    void palette() {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QColor, colour);
        const AppTheme theme = dark ? buildDarkAppTheme() : buildLightAppTheme();
        QCOMPARE(theme.isDark(), dark);
        // What QML reads, by name.
        const QMetaObject& meta = AppTheme::staticMetaObject;
        // An unknown role gives index -1 and with it an invalid property, which the next line
        // reports by name rather than reading a meaningless colour.
        const QMetaProperty property = meta.property(meta.indexOfProperty(role.toLatin1()));
        QVERIFY2(property.isValid(), qPrintable(role));
        // Compared as 8-bit RGBA, because QColor's own comparison also looks at the colour spec
        // and at finer channel values.
        QCOMPARE(property.readOnGadget(&theme).value<QColor>().rgba(), colour.rgba());
    }

    void schemeKeepsItsOtherRoles() {
        const AppTheme light = buildLightAppTheme();
        // The replaced surface must show up in the scheme map as well as in the property, or
        // readers of the two would get different colours.
        QCOMPARE(light.scheme.value("surface"), argb(0xFFFFFFFF));
        QCOMPARE(light.scheme.value("primaryContainer"), QColor("#9ef2e2"));
        QCOMPARE(buildDarkAppTheme().scheme.value("surface"), argb(0xFF16201F));
        // Both borders are translucent colours. The card border is the outline with a lower alpha:
        // 0.15 * 255 = 38.25, rounded to 38; the button border has 0.40 * 255 = 102.
        QCOMPARE(light.cardBorder.rgb(), light.outline.rgb());
        QCOMPARE(light.cardBorder.alpha(), qRound(0.15 * 255));
        QCOMPARE(light.outlinedButtonBorder.alpha(), qRound(0.40 * 255));
    }

    void modeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("system") << "system" << true << ThemeMode::System;
        QTest::newRow("light") << "light" << true << ThemeMode::Light;
        QTest::newRow("dark") << "dark" << true << ThemeMode::Dark;
        // For unknown texts the mode column is a filler that modeTexts() does not compare.
        QTest::newRow("capital letter") << "Light" << false << ThemeMode::Dark;
        QTest::newRow("capitals") << "DARK" << false << ThemeMode::Dark;
        QTest::newRow("padded") << " light" << false << ThemeMode::Dark;
        QTest::newRow("empty") << "" << false << ThemeMode::Dark;
        QTest::newRow("enum name") << "ThemeMode.light" << false << ThemeMode::Dark;
    }
    void modeTexts() {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(ThemeMode, mode);
        const auto parsed = themeModeFromText(text);
        QCOMPARE(parsed.has_value(), known);
        // Dereferencing an empty optional is undefined, so the value is looked at only for known
        // texts. Those must survive the way back into text unchanged, since that text is what gets
        // stored.
        if (known) {
            QCOMPARE(*parsed, mode);
            QCOMPARE(themeModeText(mode), text);
        }
    }

    // The notifier starts dark and takes the stored choice once it has read it.
    void loadsStoredChoice_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("nothing stored") << QVariant() << ThemeMode::Dark;
        QTest::newRow("light") << QVariant("light") << ThemeMode::Light;
        QTest::newRow("system") << QVariant("system") << ThemeMode::System;
        QTest::newRow("dark") << QVariant("dark") << ThemeMode::Dark;
        // The match is exact, so a stored text with another case falls back to dark instead of
        // being repaired.
        QTest::newRow("Light counts as dark") << QVariant("Light") << ThemeMode::Dark;
        QTest::newRow("garbage counts as dark") << QVariant("hell") << ThemeMode::Dark;
    }
    void loadsStoredChoice() {
        QFETCH(QVariant, stored);
        QFETCH(ThemeMode, mode);
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.ini");
        // The temporary QSettings writes its value out when it is destroyed at the end of the
        // statement, so the file is ready before the notifier opens it.
        if (stored.isValid())
            QSettings(file, QSettings::IniFormat).setValue("theme_mode", stored);

        ThemeModeNotifier notifier(std::make_shared<Preferences>(file, QSettings::IniFormat));
        // Holds even for the "light" row, because no event has been processed since construction.
        QCOMPARE(notifier.state(), ThemeMode::Dark);
        // A fixed wait instead of QTRY_COMPARE: in the rows that expect dark, polling would
        // succeed at once, before the load had a chance to change anything.
        QTest::qWait(20);
        QCOMPARE(notifier.state(), mode);
        // Reading stores nothing.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("theme_mode"), stored);
    }

    // A choice takes effect before it is written, and wins over a load still to come.
    void choiceAppliesBeforeItIsWritten() {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.ini");
        QSettings(file, QSettings::IniFormat).setValue("theme_mode", "dark");
        auto preferences = std::make_shared<Preferences>(file, QSettings::IniFormat);

        ThemeModeNotifier notifier(preferences);
        QList<ThemeMode> seen;
        // No event runs between construction and this call, so the load of "dark" is still
        // pending. The task is kept so that the state can be read before the write is awaited.
        auto write = notifier.setThemeMode(ThemeMode::Light);
        seen << notifier.state();
        QCOMPARE(seen, QList<ThemeMode>{ThemeMode::Light});
        awaitTask(std::move(write));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("theme_mode").toString(), "light");
        // Gives a late load the chance to arrive; the stored "dark" it may have read must not undo
        // the choice.
        QCoreApplication::processEvents();
        QCOMPARE(notifier.state(), ThemeMode::Light);

        awaitTask(notifier.setThemeMode(ThemeMode::System));
        // A new notifier does not take over the state of an earlier one; it begins at dark even
        // though "system" is already stored.
        QCOMPARE(ThemeModeNotifier(preferences).state(), ThemeMode::Dark);
        ThemeModeNotifier restarted(preferences);
        // The load needs the event loop, which QTRY_COMPARE keeps running while it polls.
        QTRY_COMPARE(restarted.state(), ThemeMode::System);
    }

    // A store that cannot be written keeps the choice for this run and reports nothing.
    void failedWriteKeepsTheChoice() {
        QTemporaryFile notADirectory;
        // The file has to be opened first, because QTemporaryFile settles its name only then.
        QVERIFY(notADirectory.open());
        // Uses an ordinary file as the parent directory, so the ini file below it cannot be
        // created on any platform.
        ThemeModeNotifier notifier(std::make_shared<Preferences>(
            notADirectory.fileName() + "/prefs.ini", QSettings::IniFormat));
        awaitTask(notifier.setThemeMode(ThemeMode::Light));
        QCOMPARE(notifier.state(), ThemeMode::Light);
    }
};

QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"

/*
 * Checks the host's helpers that need no window, with tables of inputs and expected results: text
 * conversion, command-line arguments, DPI scaling, the title bar choice and the paths of a bundle.
 * Each slot ending in _data fills a table, and Qt Test runs the slot of the same name without that
 * ending once per row, where QFETCH reads the columns by name. Column names and types must
 * therefore agree within such a pair. The rows share no state, so one can be run alone.
 */
#include "arguments.h"
#include "bundle.h"
#include "dpi.h"
#include "title_bar_theme.h"

#include <QtTest>

using namespace zestrel::host;

// Qt Test stores table cells type-erased and handles them through the meta-type system. The
// standard library types used as columns are declared to it here, outside any namespace as the
// macro requires.
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(std::vector<std::u16string>)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::optional<std::uint32_t>)
Q_DECLARE_METATYPE(std::optional<bool>)

class HostCommonTest : public QObject {
    Q_OBJECT

private slots:
    void utf16ToUtf8_data() {
        QTest::addColumn<std::u16string>("text");
        QTest::addColumn<std::optional<std::string>>("expected");
        QTest::newRow("empty") << std::u16string() << std::optional<std::string>("");
        QTest::newRow("ASCII") << std::u16string(u"--backend-url")
                               << std::optional<std::string>("--backend-url");
        // The expected literal is split before the last letter because a hex escape swallows all
        // hex digits that follow: \x9Fe would be read as one oversized escape.
        QTest::newRow("two-byte umlauts") << std::u16string(u"Grüße")
                                          << std::optional<std::string>("Gr\xC3\xBC\xC3\x9F"
                                                                        "e");
        QTest::newRow("three-byte euro and last BMP character")
            << std::u16string(u"\u20AC\uFFFD")
            << std::optional<std::string>("\xE2\x82\xAC\xEF\xBF\xBD");
        // U+1F372 is stored as the pair D83C DF72: 0x1F372 - 0x10000 = 0xF372, whose upper ten
        // bits give 0x3C and whose lower ten give 0x372. The rows for unpaired surrogates reuse
        // these two units.
        QTest::newRow("surrogate pair becomes four bytes")
            << std::u16string(u"\U0001F372") << std::optional<std::string>("\xF0\x9F\x8D\xB2");
        QTest::newRow("highest code point")
            << std::u16string(u"\U0010FFFF") << std::optional<std::string>("\xF4\x8F\xBF\xBF");
        QTest::newRow("lone high surrogate at the end")
            << std::u16string{u'a', char16_t(0xD83C)} << std::optional<std::string>();
        QTest::newRow("high surrogate before an ordinary character")
            << std::u16string{char16_t(0xD83C), u'a'} << std::optional<std::string>();
        // The second and third unit form a valid pair, yet the first one alone makes the whole
        // conversion fail.
        QTest::newRow("two high surrogates")
            << std::u16string{char16_t(0xD83C), char16_t(0xD83C), char16_t(0xDF72)}
            << std::optional<std::string>();
        QTest::newRow("lone low surrogate")
            << std::u16string{u'x', char16_t(0xDF72)} << std::optional<std::string>();
        // The length 3 is passed on both sides, since a string built from a plain literal would
        // end at the NUL and the row would compare just "a".
        QTest::newRow("NUL inside is kept")
            << std::u16string(u"a\0b", 3) << std::optional<std::string>(std::string("a\0b", 3));
    }

    void utf16ToUtf8() {
        QFETCH(std::u16string, text);
        QFETCH(std::optional<std::string>, expected);
        // The slot hides the function of the same name, so the call has to be qualified. The other
        // slots named after their function do the same.
        QCOMPARE(zestrel::host::utf16ToUtf8(text), expected);
    }

    void entryArguments_data() {
        QTest::addColumn<std::vector<std::u16string>>("commandLine");
        QTest::addColumn<std::vector<std::string>>("expected");
        // With no program path to drop, the function must not step past the end of the list.
        QTest::newRow("nothing at all")
            << std::vector<std::u16string>{} << std::vector<std::string>{};
        QTest::newRow("program path only")
            << std::vector<std::u16string>{u"C:\\quirlo_app.exe"} << std::vector<std::string>{};
        // The program path is dropped and three arguments remain. The middle one ends in a lone
        // low surrogate and turns into an empty string instead of vanishing; otherwise the last
        // one would move from index 2 to index 1.
        QTest::newRow("invalid argument becomes empty, the others keep their places")
            << std::vector<std::u16string>{u"quirlo_app.exe", u"a",
                                           std::u16string{u'b', char16_t(0xDC00)}, u"ä"}
            << std::vector<std::string>{"a", "", "\xC3\xA4"};
        QTest::newRow("empty argument stays")
            << std::vector<std::u16string>{u"quirlo_app.exe", u"", u"x"}
            << std::vector<std::string>{"", "x"};
    }

    void entryArguments() {
        QFETCH(std::vector<std::u16string>, commandLine);
        QFETCH(std::vector<std::string>, expected);
        QCOMPARE(zestrel::host::entryArguments(commandLine), expected);
    }

    void scaleForDpi_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<int>("expected");
        QTest::newRow("100 %: unchanged") << 1280 << 96u << 1280;
        QTest::newRow("150 %: width") << 1280 << 144u << 1920;
        QTest::newRow("150 %: height") << 720 << 144u << 1080;
        QTest::newRow("150 %: origin") << 10 << 144u << 15;
        // 96 DPI counts as 100 %, so this is 10 * 120 / 96 = 12.5, which becomes 13.
        QTest::newRow("125 %: half rounds up") << 10 << 120u << 13;
        QTest::newRow("125 %: width") << 1280 << 120u << 1600;
        // -12.5 has to become -13, the mirror image of the row above. Adding a half and rounding
        // down would give -12.
        QTest::newRow("125 %: negative half rounds away from zero") << -10 << 120u << -13;
        QTest::newRow("175 %: height") << 720 << 168u << 1260;
        // 1 * 72 / 96 = 0.75 becomes 1, where plain integer division would give 0.
        QTest::newRow("below 100 %: rounds to nearest") << 1 << 72u << 1;
        QTest::newRow("below 100 %: half") << 2 << 72u << 2;
        QTest::newRow("300 %: no overflow on large values") << 2000000 << 288u << 6000000;
    }

    void scaleForDpi() {
        QFETCH(int, value);
        QFETCH(unsigned, dpi);
        QFETCH(int, expected);
        QCOMPARE(zestrel::host::scaleForDpi(value, dpi), expected);
    }

    void darkTitleBar_data() {
        QTest::addColumn<std::optional<std::uint32_t>>("appsUseLightTheme");
        QTest::addColumn<std::optional<bool>>("expected");
        // The result has three states. No value means that no choice was made, which a caller must
        // keep apart from false, the choice of a light title bar.
        QTest::newRow("value unreadable: leave the title bar")
            << std::optional<std::uint32_t>() << std::optional<bool>();
        QTest::newRow("dark apps") << std::optional<std::uint32_t>(0) << std::optional<bool>(true);
        QTest::newRow("light apps")
            << std::optional<std::uint32_t>(1) << std::optional<bool>(false);
        // Zero alone means dark, so a number other than 0 and 1 must not end up as "no value".
        QTest::newRow("any other value is light")
            << std::optional<std::uint32_t>(2) << std::optional<bool>(false);
    }

    void darkTitleBar() {
        QFETCH(std::optional<std::uint32_t>, appsUseLightTheme);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(zestrel::host::darkTitleBar(appsUseLightTheme), expected);
    }

    void bundle_data() {
        QTest::addColumn<QString>("executableDirectory");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QStringList>("expected"); // directory, Unicode data, module, assets
        QTest::newRow("Windows") << "C:\\Program Files\\Zestrel" << '\\'
                                 << QStringList{"C:\\Program Files\\Zestrel\\data",
                                                "C:\\Program Files\\Zestrel\\data\\icudtl.dat",
                                                "C:\\Program Files\\Zestrel\\data\\app.so",
                                                "C:\\Program Files\\Zestrel\\data\\assets"};
        // The separator already there must not be doubled.
        QTest::newRow("trailing separator")
            << "/opt/zestrel/" << '/'
            << QStringList{"/opt/zestrel/data", "/opt/zestrel/data/icudtl.dat",
                           "/opt/zestrel/data/app.so", "/opt/zestrel/data/assets"};
        // No separator may be put in front here: "/data" would point to the root of the file
        // system.
        QTest::newRow("no directory: relative to the working directory")
            << "" << '/' << QStringList{"data", "data/icudtl.dat", "data/app.so", "data/assets"};
    }

    void bundle() {
        QFETCH(QString, executableDirectory);
        QFETCH(char, separator);
        QFETCH(QStringList, expected);
        const BundleDescription bundle =
            makeBundleDescription(executableDirectory.toStdString(), separator);
        // The order of the paths has to match the order noted at the "expected" column.
        const QStringList paths{QString::fromStdString(bundle.bundleDirectory),
                                QString::fromStdString(bundle.icuDataPath),
                                QString::fromStdString(bundle.modulePath),
                                QString::fromStdString(bundle.assetsPath)};
        QCOMPARE(paths, expected);
        // The description is built from the directory alone; the arguments are left for the caller
        // to fill in.
        QVERIFY(bundle.entryArguments.empty());
    }

    void directoryOf_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Windows") << "C:\\Zestrel\\quirlo_app.exe" << '\\' << "C:\\Zestrel";
        QTest::newRow("Linux") << "/opt/zestrel/quirlo_app" << '/' << "/opt/zestrel";
        // A name without a separator has no directory part. The empty result fits the bundle row
        // without a directory, which then yields relative paths.
        QTest::newRow("bare name") << "quirlo_app.exe" << '\\' << "";
    }

    void directoryOf() {
        QFETCH(QString, path);
        QFETCH(char, separator);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(zestrel::host::directoryOf(path.toStdString(), separator)),
                 expected);
    }
};

// Sets up an application object without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(HostCommonTest)
#include "host_common_test.moc"

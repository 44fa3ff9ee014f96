#include "core/backend_settings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;

namespace {

// "name=value" pairs; "url" and "key" stand for the settings' real names in each source.
using Values = QStringList;

// QSettings flushes to disk when ini is destroyed at the end of this function, so the file is
// complete before a reader opens it. Any name other than "url" is stored as the public key.
void writeIni(const QString& file, const Values& values) {
    QSettings ini(file, QSettings::IniFormat);
    for (const QString& entry : values) {
        const QString name = entry.section('=', 0, 0);
        // section('=', 1) takes everything after the first equals sign, so "key=a=b" would store
        // "a=b".
        ini.setValue(name == "url" ? "backend/url" : "backend/public_key", entry.section('=', 1));
    }
}

} // namespace

class TestBackendSettings : public QObject {
    Q_OBJECT

private slots:
    // Each row must stream its values in the order the columns are added. The ports show which
    // source won: 1 arguments, 2 environment, 3 file beside the program, 4 user's settings.
    void precedence_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Values>("env");
        QTest::addColumn<Values>("programIni");
        QTest::addColumn<Values>("userIni");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");

        const Values iniBoth{"url=http://127.0.0.1:3", "key=prog"};
        const Values userBoth{"url=http://127.0.0.1:4", "key=user"};
        const Values envBoth{"url=http://127.0.0.1:2", "key=env"};
        const QStringList argsBoth{"--backend-url", "http://127.0.0.1:1", "--backend-key", "arg"};

        QTest::newRow("arguments beat everything")
            << argsBoth << envBoth << iniBoth << userBoth << "http://127.0.0.1:1"
            << "arg";
        QTest::newRow("environment beats the files")
            << QStringList{} << envBoth << iniBoth << userBoth << "http://127.0.0.1:2"
            << "env";
        QTest::newRow("file beside the program beats the user's")
            << QStringList{} << Values{} << iniBoth << userBoth << "http://127.0.0.1:3"
            << "prog";
        QTest::newRow("user's settings last")
            << QStringList{} << Values{} << Values{} << userBoth << "http://127.0.0.1:4"
            << "user";
        QTest::newRow("name=value form")
            << QStringList{"--backend-url=https://abc.supabase.co", "--backend-key=k1"} << Values{}
            << Values{} << Values{} << "https://abc.supabase.co"
            << "k1";
        // The two values are looked up separately: the address comes from the arguments, while the
        // key, absent there, comes from the environment although both files hold one too.
        QTest::newRow("each value from its own first place")
            << QStringList{"--backend-url", "http://localhost:9"} << Values{"key=env"} << iniBoth
            << userBoth << "http://localhost:9"
            << "env";
        // A source that is present but blank must not stop the search. The key is blank in both
        // arguments and environment, the url in the environment, so both values fall through to
        // the program's file: port 3 and "prog".
        QTest::newRow("empty values count as unset")
            << QStringList{"--backend-key="} << Values{"url=", "key= "} << iniBoth << userBoth
            << "http://127.0.0.1:3"
            << "prog";
        QTest::newRow("blanks around values dropped")
            << QStringList{"--backend-url", " https://abc.supabase.co ", "--backend-key", " k "}
            << Values{} << Values{} << Values{} << "https://abc.supabase.co"
            << "k";
        // A lone "/" is tolerated and removed, whereas a longer path is refused in the table
        // further down.
        QTest::newRow("trailing slash dropped, scheme and host lower case")
            << QStringList{"--backend-url", "HTTPS://Abc.Supabase.CO/", "--backend-key", "k"}
            << Values{} << Values{} << Values{} << "https://abc.supabase.co"
            << "k";
    }

    void precedence() {
        QFETCH(QStringList, arguments);
        QFETCH(Values, env);
        QFETCH(Values, programIni);
        QFETCH(Values, userIni);
        QFETCH(QString, url);
        QFETCH(QString, key);

        const BackendSettings settings =
            readBackendSettings(sources(arguments, env, programIni, userIni));
        // Compared as text, so a slash left at the end would fail the row.
        QCOMPARE(settings.url.toString(), url);
        QCOMPARE(settings.publicKey, key);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Values>("userIni");
        QTest::addColumn<QStringList>("messageParts");

        // With no source at all, the message has to name every way to configure the backend: both
        // options, both variables, both files and the two keys inside them.
        QTest::newRow("nothing configured")
            << QStringList{} << Values{}
            << QStringList{"Backend nicht konfiguriert: Adresse und öffentlicher Schlüssel fehlen",
                           "--backend-url",
                           "--backend-key",
                           "ZESTREL_BACKEND_URL",
                           "ZESTREL_BACKEND_KEY",
                           "zestrel.ini",
                           "backend/url",
                           "backend/public_key",
                           "user.ini"};
        QTest::newRow("key missing")
            << QStringList{"--backend-url", "https://abc.supabase.co"} << Values{}
            << QStringList{"der öffentliche Schlüssel fehlt", "--backend-key"};
        QTest::newRow("url missing") << QStringList{} << Values{"key=k"}
                                     << QStringList{"die Adresse fehlt", "ZESTREL_BACKEND_URL"};
        // The option is the last argument, so no value follows it. This must be reported as such
        // and not as a missing address.
        QTest::newRow("option without value")
            << QStringList{"--backend-key", "k", "--backend-url"} << Values{}
            << QStringList{"--backend-url braucht einen Wert"};
        const QStringList invalid{"Ungültige Backend-Adresse", "ohne Pfad"};
        // Each address breaks the scheme-and-host form in its own way. "localhost:54321" looks
        // right but parses as scheme "localhost", and "abc.supabase.co" has no scheme at all. A
        // valid key is always given, so only the address can be the cause, and the message must
        // quote it and name the option it came from.
        for (const char* bad :
             {"https://abc.supabase.co/rest/v1", "ftp://abc.supabase.co", "abc.supabase.co",
              "localhost:54321", "http://", "/local/path", "https://abc.supabase.co?x=1",
              "https://abc.supabase.co#top", "https://user:pw@abc.supabase.co", "https://a b.co"})
            QTest::newRow(bad) << QStringList{"--backend-key", "k", "--backend-url", bad}
                               << Values{}
                               << invalid + QStringList{bad, "Befehlszeile --backend-url"};
        // The same refusal for a value from a file must point to that file instead of the command
        // line.
        QTest::newRow("bad url names its file")
            << QStringList{} << Values{"url=http://h/x", "key=k"}
            << invalid + QStringList{"user.ini"};
    }

    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(Values, userIni);
        QFETCH(QStringList, messageParts);
        // Stays empty if nothing is thrown, which the check after the try block reports as "not
        // refused".
        QString message;
        try {
            readBackendSettings(sources(arguments, {}, {}, userIni));
        } catch (const BackendSettingsError& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(!message.isEmpty(), "not refused");
        for (const QString& part : messageParts)
            QVERIFY2(message.contains(part), qPrintable(part + " missing in: " + message));
    }

    // What zestrel-backend --write-settings leaves beside the program is read as it is.
    void readsFileWrittenByBackend() {
        QTemporaryDir dir;
        const QString file = dir.filePath("zestrel.ini");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Written as raw bytes and not through writeIni, so the test fixes the file layout itself
        // and does not depend on how QSettings would write it.
        out.write("[backend]\nurl=http://127.0.0.1:54321\npublic_key=eyJ.a.b\n");
        // Closing flushes the buffered bytes; the settings are read by path right afterwards.
        out.close();
        BackendSettingsSources s;
        s.arguments = {"quirlo_app"};
        s.programSettingsFile = file;
        const BackendSettings settings = readBackendSettings(s);
        QCOMPARE(settings.url, QUrl("http://127.0.0.1:54321"));
        QCOMPARE(settings.publicKey, QString("eyJ.a.b"));
    }

private:
    BackendSettingsSources sources(const QStringList& arguments, const Values& env,
                                   const Values& programIni, const Values& userIni) {
        // Replacing the directory deletes the one from the previous row with its files, so no ini
        // file carries over. The returned struct holds only paths into it.
        dir_ = std::make_unique<QTemporaryDir>();
        BackendSettingsSources s;
        s.arguments = QStringList{"quirlo_app"} + arguments;
        // Captures the entries by value because the lambda leaves this function inside the
        // returned struct, while env is only a reference to the caller's list.
        s.env = [env](const char* name) -> std::optional<QString> {
            const QString wanted = QLatin1String(name) == QLatin1String(backendUrlVariable) ? "url"
                                   : QLatin1String(name) == QLatin1String(backendKeyVariable)
                                       ? "key"
                                       : "";
            // The first entry with the wanted name wins. An entry like "url=" returns a present
            // but empty value, unlike nullopt, which lets a row tell a blank variable from an
            // unset one.
            for (const QString& entry : env)
                if (entry.section('=', 0, 0) == wanted)
                    return entry.section('=', 1);
            return std::nullopt;
        };
        // Both paths are set even when no file is written, so rows without entries also cover a
        // settings file that does not exist.
        s.programSettingsFile = dir_->filePath("zestrel.ini");
        s.userSettingsFile = dir_->filePath("user.ini");
        s.userSettingsFormat = QSettings::IniFormat;
        if (!programIni.isEmpty())
            writeIni(s.programSettingsFile, programIni);
        if (!userIni.isEmpty())
            writeIni(s.userSettingsFile, userIni);
        return s;
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestBackendSettings)
#include "tst_backend_settings.moc"

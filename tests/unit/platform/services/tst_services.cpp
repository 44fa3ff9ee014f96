/*
 * Runs the desktop services against controlled surroundings: a fake screen saver on a private
 * D-Bus daemon, a captured file URL handler plus the clipboard, and a file chooser with no view
 * open. The bus tests start their own daemon, open a named connection for each side, and read the
 * fake's call log to see what was sent. The fake answers from the test's own thread, so these
 * tests must let the event loop run, with QTRY_COMPARE or qWait, before they look. Share and
 * chooser calls return tasks, and awaitTask turns those into plain results or exceptions.
 */
#include "services/file_chooser.h"
#include "services/quick_file_chooser.h"
#include "services/screen_saver_inhibitor.h"
#include "services/share.h"
#include "support/await_task.h"

#include <memory>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

using namespace zestrel::services;
using zestrel::testing::awaitTask;

namespace {

// The ScreenSaver service as a desktop session runs it: hands out cookies, takes them back.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    // Incremented before it is handed out: the first cookie is 42, the second 43. The tests rely
    // on that when they expect "UnInhibit 42".
    uint nextCookie = 41;

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        calls.append(QStringLiteral("Inhibit %1: %2").arg(application, reason));
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { calls.append(QStringLiteral("UnInhibit %1").arg(cookie)); }
};

// A bus of its own for one test: dbus-daemon with the session configuration.
class PrivateBus {
public:
    // The address stays empty when the daemon is not installed or prints nothing within ten
    // seconds, so a test checks it before connecting.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // --nofork keeps the daemon a direct child that the destructor can terminate. With
        // unix:dir= the daemon picks the socket name itself, so the usable address is the one it
        // prints, not the one passed in.
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:dir=") + dir_.path()});
        if (process_.waitForReadyRead(10000))
            address = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Qt keeps named connections for the whole process. Left open, "client" would be handed to the
    // next test still bound to this daemon, which is about to end.
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        process_.terminate();
        process_.waitForFinished();
    }

    QDBusConnection connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    // Declared before process_, so destroyed after it: the socket's folder outlives the daemon.
    QTemporaryDir dir_;
    QProcess process_;
    QStringList names_;
};

// Receives what QDesktopServices would open. The handler is called by slot name, so open must stay
// a slot taking one QUrl.
class FileOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class TestServices : public QObject {
    Q_OBJECT

private slots:
    void inhibitorHoldsAndReleases();
    void releaseBeforeTheCookieArrives();
    void withoutTheServiceNothingHappens();
    void linuxShareCopiesAndOpens();
    void shareOfAMissingFileFails();
    void fileDialogNameFilters();
    void fileDialogTypeIsThere();
    void fileChooserWithoutAViewFails();
};

void TestServices::inhibitorHoldsAndReleases() {
    PrivateBus bus;
    QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start (scripts/setup installs it)");
    QDBusConnection owner = bus.connect(QStringLiteral("owner"));
    FakeScreenSaver saver;
    // The object comes before the service name, so that whoever sees the name finds the object
    // behind it.
    QVERIFY(owner.registerObject(QString::fromLatin1(ScreenSaverInhibitor::path), &saver,
                                 QDBusConnection::ExportAllSlots));
    QVERIFY(owner.registerService(QString::fromLatin1(ScreenSaverInhibitor::service)));
    QCoreApplication::setApplicationName(QStringLiteral("Zestrel"));

    ScreenSaverInhibitor inhibitor(bus.connect(QStringLiteral("client")));
    inhibitor.inhibit();
    inhibitor.inhibit(); // held already: asked once
    QTRY_COMPARE(saver.calls, QStringList{"Inhibit Zestrel: Kochmodus ist geöffnet"});
    // QTRY_COMPARE returns at the first match, when a second Inhibit could still be on its way.
    // The pause gives it time to show up in the count.
    QTest::qWait(50);
    QCOMPARE(saver.calls.size(), 1);
    inhibitor.unInhibit();
    QTRY_COMPARE(saver.calls.size(), 2);
    QCOMPARE(saver.calls[1], QStringLiteral("UnInhibit 42"));
    // If this one were sent, it would arrive ahead of the next Inhibit and calls[2] would not
    // match.
    inhibitor.unInhibit(); // nothing held: nothing sent
    inhibitor.inhibit();
    QTRY_COMPARE(saver.calls.size(), 3);
    QCOMPARE(saver.calls[2], QStringLiteral("Inhibit Zestrel: Kochmodus ist geöffnet"));
}

void TestServices::releaseBeforeTheCookieArrives() {
    PrivateBus bus;
    QVERIFY(!bus.address.isEmpty());
    QDBusConnection owner = bus.connect(QStringLiteral("owner"));
    FakeScreenSaver saver;
    owner.registerObject(QString::fromLatin1(ScreenSaverInhibitor::path), &saver,
                         QDBusConnection::ExportAllSlots);
    owner.registerService(QString::fromLatin1(ScreenSaverInhibitor::service));
    {
        // Left at once, and gone before the answer: the inhibition is still lifted.
        ScreenSaverInhibitor inhibitor(bus.connect(QStringLiteral("client")));
        inhibitor.inhibit();
        inhibitor.unInhibit();
    }
    // The release must carry cookie 42, which is known only once the Inhibit call has been
    // answered, by then without the inhibitor object.
    QTRY_COMPARE(saver.calls.size(), 2);
    QVERIFY(saver.calls[0].startsWith(QLatin1String("Inhibit ")));
    QCOMPARE(saver.calls[1], QStringLiteral("UnInhibit 42"));
}

void TestServices::withoutTheServiceNothingHappens() {
    PrivateBus bus;
    QVERIFY(!bus.address.isEmpty());
    ScreenSaverInhibitor inhibitor(bus.connect(QStringLiteral("client")));
    inhibitor.inhibit();
    // Time for the bus to answer that nobody owns the service name. The test passes if none of
    // these calls crashes or throws.
    QTest::qWait(100);
    inhibitor.unInhibit();
    // And without any bus at all.
    ScreenSaverInhibitor disconnected(QDBusConnection(QStringLiteral("not connected")));
    disconnected.inhibit();
    disconnected.unInhibit();
}

void TestServices::linuxShareCopiesAndOpens() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brot_1.png"));
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    FileOpener opener;
    // Takes the place of the desktop's own opener; otherwise a real image viewer could start.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

    Share share;
    awaitTask(share.shareFile(path, QStringLiteral("image/png"), QStringLiteral("Rezept: Brot"),
                              nullptr));

    // Removed before the comparisons, because a failing QCOMPARE returns at once and would leave a
    // handler pointing at the destroyed opener.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(copied->text(), QStringLiteral("Rezept: Brot"));
    QCOMPARE(qvariant_cast<QImage>(copied->imageData()).size(), QSize(30, 20));
}

void TestServices::shareOfAMissingFileFails() {
    Share share;
    QVERIFY_THROWS_EXCEPTION(ShareError,
                             awaitTask(share.shareFile(QStringLiteral("/nirgends/bild.png"),
                                                       QStringLiteral("image/png"), {}, nullptr)));
}

void TestServices::fileDialogNameFilters() {
    QCOMPARE(QuickFileChooser::nameFilters({{QStringLiteral("PDF-Dokument"), {"pdf"}}}),
             QStringList{"PDF-Dokument (*.pdf)"});
    QCOMPARE(QuickFileChooser::nameFilters({imageFileType()}),
             QStringList{"Bilder (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"});
}

void TestServices::fileDialogTypeIsThere() {
    // The chooser builds its dialog from this type: the QML module must be installed.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick.Dialogs\nFileDialog { fileMode: FileDialog.SaveFile }",
                      QUrl());
    // create() returns null when the module or the type cannot be loaded, and errorString() then
    // tells why.
    const std::unique_ptr<QObject> dialog(component.create());
    QVERIFY2(dialog, qPrintable(component.errorString()));
    // SaveFile is 2 in the dialog's fileMode enumeration, so this also shows that the property was
    // really set.
    QCOMPARE(dialog->property("fileMode").toInt(), 2);
}

void TestServices::fileChooserWithoutAViewFails() {
    // The run's chooser looks for the application's view at each call; none is open here.
    QuickFileChooser chooser;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, awaitTask(chooser.chooseSaveFile({})));
}

// The clipboard needs a GUI application object, which this macro creates.
QTEST_MAIN(TestServices)
#include "tst_services.moc"

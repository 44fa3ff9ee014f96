#include "wait_for.h"

#include <QCoroTask>
#include <QTest>
#include <QUuid>
#include <supabase/session_storage.h>

using namespace zestrel::supabase;

// Runs against whatever this machine offers: the OS credential store where one answers,
// otherwise the in-memory fallback. Either way the values must come back whole.
class TestSessionStorage : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
};

void TestSessionStorage::roundTrip_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("small") << QByteArray(R"({"refresh_token":"k3x9q2m7v4cd"})");
    // Larger than one Windows credential entry takes.
    QByteArray large;
    for (int i = 0; i < 5000; ++i)
        large += char('a' + i % 26);
    QTest::newRow("larger than one entry") << large;
    QTest::newRow("exactly one part") << QByteArray(2000, 'x');
}

void TestSessionStorage::roundTrip() {
    QFETCH(QByteArray, value);
    KeychainSessionStorage storage(QStringLiteral("zestrel-test"));
    const QString key =
        QStringLiteral("sb-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));

    QCOMPARE(testing::waitFor(storage.getItem(key)), std::nullopt);
    testing::waitFor(storage.setItem(key, value));
    QCOMPARE(testing::waitFor(storage.getItem(key)), std::optional<QByteArray>(value));
    testing::waitFor(storage.setItem(key, "short again"));
    QCOMPARE(testing::waitFor(storage.getItem(key)), std::optional<QByteArray>("short again"));
    testing::waitFor(storage.removeItem(key));
    QCOMPARE(testing::waitFor(storage.getItem(key)), std::nullopt);
    testing::waitFor(storage.removeItem(key)); // removing nothing is fine
}

QTEST_GUILESS_MAIN(TestSessionStorage)
#include "test_session_storage.moc"

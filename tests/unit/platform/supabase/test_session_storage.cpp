#include "wait_for.h"

#include <QCoroTask>
#include <QMap>
#include <QTest>
#include <QUuid>
#include <supabase/session_storage.h>

using namespace zestrel::supabase;

namespace {

// A credential store in memory that notes every operation, or refuses them all.
class RecordingStore : public CredentialStore {
public:
    QMap<QString, QByteArray> entries;
    QStringList operations; // "read k", "write k", "remove k"
    bool unavailable = false;

    QCoro::Task<std::optional<QByteArray>> read(QString key) override {
        note("read", key);
        if (!entries.contains(key))
            co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<> write(QString key, QByteArray value) override {
        note("write", key);
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        note("remove", key);
        entries.remove(key);
        co_return;
    }

private:
    void note(const char* what, const QString& key) {
        operations << QString::fromLatin1(what) + QLatin1Char(' ') + key;
        if (unavailable)
            throw Unavailable("no secret service");
    }
};

QByteArray sized(qsizetype size, char fill) {
    return QByteArray(size, fill);
}

} // namespace

// Runs against whatever this machine offers: the OS credential store where one answers,
// otherwise the in-memory fallback. Either way the values must come back whole.
class TestSessionStorage : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void partsFollowTheValue_data();
    void partsFollowTheValue();
    void removalFindsPartsLeftBehind();
    void unavailableStoreFallsBackToMemory();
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

// Values are split into parts of 2000 bytes beside the key. Whatever was stored before, what the
// store holds afterwards is exactly the new value's entries: a shorter value leaves no part of a
// longer one behind.
void TestSessionStorage::partsFollowTheValue_data() {
    QTest::addColumn<qsizetype>("before"); // 0: nothing stored
    QTest::addColumn<qsizetype>("after");
    QTest::addColumn<QStringList>("keys");
    const QStringList head{"k"};
    const QStringList three{"k", "k/1", "k/2", "k/3"};
    QTest::newRow("long over nothing") << qsizetype(0) << qsizetype(4500) << three;
    QTest::newRow("short over long") << qsizetype(4500) << qsizetype(100) << head;
    QTest::newRow("two parts over three")
        << qsizetype(4500) << qsizetype(3000) << QStringList{"k", "k/1", "k/2"};
    QTest::newRow("three parts over two") << qsizetype(3000) << qsizetype(4500) << three;
    QTest::newRow("exactly one entry over long") << qsizetype(4500) << qsizetype(2000) << head;
}

void TestSessionStorage::partsFollowTheValue() {
    QFETCH(qsizetype, before);
    QFETCH(qsizetype, after);
    QFETCH(QStringList, keys);
    auto store = std::make_shared<RecordingStore>();
    KeychainSessionStorage storage(store);
    if (before > 0)
        testing::waitFor(storage.setItem("k", sized(before, 'a')));
    testing::waitFor(storage.setItem("k", sized(after, 'b')));

    QCOMPARE(store->entries.keys(), keys);
    QCOMPARE(testing::waitFor(storage.getItem("k")), std::optional<QByteArray>(sized(after, 'b')));
    testing::waitFor(storage.removeItem("k"));
    QVERIFY2(store->entries.isEmpty(), qPrintable(store->entries.keys().join(", ")));
    QVERIFY(!storage.usingFallback());
}

// Parts that an earlier run left behind unnamed (a short value written over a long one) are
// found and removed with the key.
void TestSessionStorage::removalFindsPartsLeftBehind() {
    auto store = std::make_shared<RecordingStore>();
    store->entries = {{"k", "kurz"}, {"k/1", "alt"}, {"k/2", "alt"}, {"other", "x"}};
    KeychainSessionStorage storage(store);
    QCOMPARE(testing::waitFor(storage.getItem("k")), std::optional<QByteArray>("kurz"));
    testing::waitFor(storage.removeItem("k"));
    QCOMPARE(store->entries.keys(), QStringList{"other"});
    QCOMPARE(store->operations.filter("remove"),
             (QStringList{"remove k", "remove k/1", "remove k/2"}));
}

void TestSessionStorage::unavailableStoreFallsBackToMemory() {
    auto store = std::make_shared<RecordingStore>();
    store->unavailable = true;
    KeychainSessionStorage storage(store);
    testing::waitFor(storage.setItem("k", sized(4500, 'c')));
    QVERIFY(storage.usingFallback());
    QCOMPARE(testing::waitFor(storage.getItem("k")), std::optional<QByteArray>(sized(4500, 'c')));
    store->operations.clear();
    testing::waitFor(storage.removeItem("k"));
    QCOMPARE(store->operations, QStringList{}); // not asked again this run
    QCOMPARE(testing::waitFor(storage.getItem("k")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSessionStorage)
#include "test_session_storage.moc"

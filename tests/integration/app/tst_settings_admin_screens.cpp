// The settings screen's family switcher and administration button, and the administration
// screen, against a real backend with real members.

#include "core/providers.h"
#include "features/admin/admin_screen.h"
#include "features/settings/settings_screen.h"
#include "support/app_fixture.h"

#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

QVariantMap field(const QVariantList& rows, int index) {
    return rows.value(index).toMap();
}

qsizetype deletes(const RequestLog& log) {
    qsizetype n = 0;
    for (const auto& request : log.requests)
        if (request.method == "DELETE")
            ++n;
    return n;
}

} // namespace

class TestSettingsAdminScreens : public QObject {
    Q_OBJECT

    AppFixture app_;
    QString ownFamily_;
    QString foreignFamily_;
    QString joinerId_;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(app_.start(), qPrintable(app_.error()));

        // Someone else's family that the user joins as a plain member.
        auto other = app_.standaloneClient();
        awaitTask(
            other->auth().signUp(uniqueEmail("fremd"), testPassword, {{"display_name", "Frieda"}}));
        FamilyRepository otherFamilies(*other);
        foreignFamily_ = awaitTask(otherFamilies.createFamily("Familie Fremd"));
        const QString foreignCode = awaitTask(otherFamilies.getFamily(foreignFamily_)).inviteCode();

        app_.signUpFresh(QStringLiteral("Olga"));
        FamilyRepository families(app_.client());
        ownFamily_ = awaitTask(families.createFamily("Familie Eigen"));
        const QString ownCode = awaitTask(families.getFamily(ownFamily_)).inviteCode();
        awaitTask(families.joinFamilyByCode(foreignCode));

        // A plain member joins the user's own family.
        auto joiner = app_.standaloneClient();
        awaitTask(
            joiner->auth().signUp(uniqueEmail("jonas"), testPassword, {{"display_name", "Jonas"}}));
        joinerId_ = joiner->auth().currentUser()->id;
        awaitTask(FamilyRepository(*joiner).joinFamilyByCode(ownCode));

        app_.container().invalidate(userFamiliesProvider);
        awaitTask(switchActiveFamily(app_.container(), ownFamily_));
        QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(ownFamily_));
    }

    void cleanupTestCase() { app_.stop(); }

    // Most recently joined first with the role shown; the owner sees the invite code and the
    // administration button, which follow a switch without leaving the screen.
    void switcherFollowsTheActiveFamily() {
        SettingsScreen screen(app_.screenContext());
        QTRY_COMPARE_WITH_TIMEOUT(screen.families().size(), 2, 10000);
        QCOMPARE(field(screen.families(), 0).value("name").toString(), "Familie Fremd");
        QCOMPARE(field(screen.families(), 0).value("role").toString(), "Mitglied");
        QCOMPARE(field(screen.families(), 1).value("role").toString(), "Admin");
        QVERIFY(field(screen.families(), 1).value("active").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(screen.inviteHeading(),
                                  QStringLiteral("Einladungscode für \"Familie Eigen\":"), 10000);
        QVERIFY(!screen.inviteCode().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(screen.showAdmin(), 10000);

        screen.switchFamily(foreignFamily_);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.showAdmin(), 10000);
        QTRY_VERIFY(field(screen.families(), 0).value("active").toBool());
        QVERIFY(screen.inviteCode().isEmpty());

        screen.switchFamily(ownFamily_);
        QTRY_VERIFY_WITH_TIMEOUT(screen.showAdmin(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.inviteCode().isEmpty(), 10000);
    }

    // Counts and members; the owner has no removal; a cancelled removal sends nothing; a
    // confirmed one removes the member and loads everything again.
    void adminListsAndRemovesMembers() {
        AdminScreen screen(app_.screenContext());
        QTRY_VERIFY_WITH_TIMEOUT(screen.hasFamily() && !screen.loading(), 10000);
        QVERIFY2(screen.loadError().isEmpty(), qPrintable(screen.loadError()));
        QCOMPARE(screen.memberCount(), 2);
        QCOMPARE(screen.recipeCount(), 0);
        const QVariantMap joiner = field(screen.members(), 0);
        QCOMPARE(joiner.value("userId").toString(), joinerId_);
        QCOMPARE(joiner.value("name").toString(), "Jonas");
        QCOMPARE(joiner.value("role").toString(), "Mitglied");
        QVERIFY(!joiner.value("owner").toBool());
        QVERIFY(field(screen.members(), 1).value("owner").toBool());

        app_.log().clear();
        app_.ui().confirmAnswers = {false};
        screen.removeMember(joinerId_);
        QTRY_COMPARE(app_.ui().confirmations.size(), 1);
        QCOMPARE(app_.ui().confirmations.first().title, QStringLiteral("Mitglied entfernen?"));
        QVERIFY(app_.ui().confirmations.first().message.startsWith("Jonas verliert den Zugriff"));
        QTest::qWait(200);
        QCOMPARE(deletes(app_.log()), 0);

        app_.ui().confirmAnswers = {true};
        screen.removeMember(joinerId_);
        QTRY_COMPARE_WITH_TIMEOUT(screen.memberCount(), 1, 10000);
        QCOMPARE(deletes(app_.log()), 1);
        QVERIFY(app_.ui().notices.isEmpty());
    }

    // Only a plain member may leave; a refusal sends nothing; leaving removes the membership on
    // the backend and the active family falls back to the one that is left.
    void memberLeavesAFamily() {
        SettingsScreen screen(app_.screenContext());
        QTRY_COMPARE_WITH_TIMEOUT(screen.families().size(), 2, 10000);
        QVERIFY(screen.leavableFamily().isEmpty()); // the owner's own family is active
        app_.ui().confirmations.clear();
        screen.leaveFamily();
        QTest::qWait(100);
        QVERIFY(app_.ui().confirmations.isEmpty());

        screen.switchFamily(foreignFamily_);
        QTRY_COMPARE_WITH_TIMEOUT(screen.leavableFamily(), QStringLiteral("Familie Fremd"), 10000);
        app_.ui().notices.clear();
        app_.log().clear();
        app_.ui().confirmAnswers = {false};
        screen.leaveFamily();
        QTRY_COMPARE(app_.ui().confirmations.size(), 1);
        QCOMPARE(app_.ui().confirmations.first().title, QStringLiteral("Familie verlassen?"));
        QVERIFY(app_.ui().confirmations.first().destructive);
        QTest::qWait(200);
        QCOMPARE(deletes(app_.log()), 0);

        app_.ui().confirmAnswers = {true};
        screen.leaveFamily();
        screen.leaveFamily(); // a second press while it runs
        QTRY_COMPARE_WITH_TIMEOUT(screen.families().size(), 1, 10000);
        QCOMPARE(deletes(app_.log()), 1);
        QCOMPARE(app_.ui().notices,
                 QStringList{QStringLiteral("Du hast \"Familie Fremd\" verlassen.")});
        QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(ownFamily_));
        QVERIFY(screen.leavableFamily().isEmpty());
        const auto mine = awaitTask(FamilyRepository(app_.client()).getMyFamilies());
        QCOMPARE(mine.size(), 1);
    }
};

QTEST_MAIN(TestSettingsAdminScreens)
#include "tst_settings_admin_screens.moc"

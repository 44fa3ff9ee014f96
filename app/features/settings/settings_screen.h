#pragma once

#include "core/screen.h"
#include "state/provider_container.h"

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zestrel {

// Everything that is not about one recipe: the user's families and the switch between them
// (with the invite code for the owner), appearance, the PDF book, the unit converter, the
// administration for owners, signing out and the app's version. It follows the session and
// family providers and calls the operations of other features.
class SettingsScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    // One map per membership, most recently joined first: familyId, name, role ("Admin" or
    // "Mitglied"), active.
    Q_PROPERTY(QVariantList families READ families NOTIFY familiesChanged)
    Q_PROPERTY(bool familiesLoading READ familiesLoading NOTIFY familiesChanged)
    // "Fehler: …" when the list could not be read.
    Q_PROPERTY(QString familiesError READ familiesError NOTIFY familiesChanged)
    // "Einladungscode für "Name":" and the code, for the owner of the active family.
    Q_PROPERTY(QString inviteHeading READ inviteHeading NOTIFY inviteChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY inviteChanged)
    Q_PROPERTY(bool showAdmin READ showAdmin NOTIFY showAdminChanged)
    // The active family's name when the user may leave it (a member, not its owner).
    Q_PROPERTY(QString leavableFamily READ leavableFamily NOTIFY familiesChanged)
    // 0 system, 1 light, 2 dark.
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
    // Recipes laid out so far, 0–1, while the book is made.
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportChanged)

public:
    static constexpr auto view = "features/settings/SettingsView.qml";

    explicit SettingsScreen(ScreenContext context, QObject* parent = nullptr);

    const QVariantList& families() const { return families_; }
    bool familiesLoading() const { return familiesLoading_; }
    const QString& familiesError() const { return familiesError_; }
    const QString& inviteHeading() const { return inviteHeading_; }
    const QString& inviteCode() const { return inviteCode_; }
    bool showAdmin() const { return showAdmin_; }
    const QString& leavableFamily() const { return leavableFamily_; }
    int themeMode() const { return themeMode_; }
    const QString& versionText() const { return versionText_; }
    bool exporting() const { return exporting_; }
    double exportProgress() const { return exportProgress_; }

    // Not awaited; its failures are not shown.
    Q_INVOKABLE void switchFamily(const QString& familyId);
    Q_INVOKABLE void setThemeMode(int mode);
    Q_INVOKABLE void createFamily();
    Q_INVOKABLE void joinFamily();
    Q_INVOKABLE void openConverter();
    Q_INVOKABLE void openAdmin();
    Q_INVOKABLE void copyInviteCode();
    // Asks first; a second press while it runs does nothing.
    Q_INVOKABLE void leaveFamily();
    // A second press while the book is made does nothing.
    Q_INVOKABLE void exportPdf();
    Q_INVOKABLE void signOut();

signals:
    void familiesChanged();
    void inviteChanged();
    void showAdminChanged();
    void themeModeChanged();
    void exportChanged();

private:
    void followFamilies();
    QCoro::Task<void> loadInvite(QString familyId);
    QCoro::Task<void> runExport();
    QCoro::Task<void> runSignOut();
    QCoro::Task<void> runLeave(QString familyId, QString name);
    void setInvite(QString heading, QString code);

    QVariantList families_;
    bool familiesLoading_ = true;
    QString familiesError_;
    QString activeFamilyId_;
    QString inviteHeading_;
    QString inviteCode_;
    int inviteRequest_ = 0;
    bool showAdmin_ = false;
    int themeMode_ = 0;
    QString versionText_;
    bool exporting_ = false;
    double exportProgress_ = 0.0;
    bool signingOut_ = false;
    bool leaving_ = false;
    QString leavableFamily_;
    state::ProviderSubscription familiesSubscription_;
    state::ProviderSubscription activeSubscription_;
    state::ProviderSubscription ownerSubscription_;
    state::ProviderSubscription themeSubscription_;
};

} // namespace zestrel

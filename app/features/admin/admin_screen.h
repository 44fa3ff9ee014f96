#pragma once

#include "core/screen.h"

#include <optional>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zestrel {

// The owner's view of the active family: member and recipe counts, the members, and removing
// one. The family is the one active when the screen opened; a switch elsewhere does not move
// it. Whether a removal is allowed is the backend's decision.
class AdminScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    // False while the active family is still being determined, or when there is none.
    Q_PROPERTY(bool hasFamily READ hasFamily NOTIFY familyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY bodyChanged)
    // "Fehler beim Laden: …"
    Q_PROPERTY(QString loadError READ loadError NOTIFY bodyChanged)
    // One map per member, most recently joined first: userId, name, role ("Admin"/"Mitglied"),
    // owner.
    Q_PROPERTY(QVariantList members READ members NOTIFY bodyChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY bodyChanged)
    Q_PROPERTY(int recipeCount READ recipeCount NOTIFY bodyChanged)

public:
    static constexpr auto view = "features/admin/AdminView.qml";

    explicit AdminScreen(ScreenContext context, QObject* parent = nullptr);

    bool hasFamily() const { return familyId_.has_value(); }
    bool loading() const { return loading_; }
    const QString& loadError() const { return loadError_; }
    const QVariantList& members() const { return members_; }
    int memberCount() const { return static_cast<int>(members_.size()); }
    int recipeCount() const { return recipeCount_.value_or(0); }

    // Members and recipe count again; a failure keeps the earlier values and shows the error.
    Q_INVOKABLE void load();
    // Asks first; after the removal everything is loaded again. A member still listed then was
    // not removed, and the screen says so.
    Q_INVOKABLE void removeMember(const QString& userId);

signals:
    void familyChanged();
    void bodyChanged();

private:
    QCoro::Task<void> awaitFamily();
    QCoro::Task<void> reload();
    QCoro::Task<void> remove(QString userId, QString name);
    bool listed(const QString& userId) const;

    std::optional<QString> familyId_;
    bool loading_ = true;
    QString loadError_;
    QVariantList members_;
    std::optional<int> recipeCount_;
    bool removing_ = false;
};

} // namespace zestrel

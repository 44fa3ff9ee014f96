#pragma once

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QSettings>
#include <QString>

class QThreadPool;

namespace zestrel {

// The user's key-value preferences. Reads come from QSettings' cache; writes go to disk on a
// worker thread, one after the other, so the GUI thread never waits for the file system.
class Preferences {
public:
    // The user's settings of organisation and application "Zestrel".
    Preferences();
    // Another store, e.g. an INI file of a test.
    Preferences(QString fileName, QSettings::Format format);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    std::optional<QString> string(const QString& key) const;
    // Completes when the value is on disk; throws when it could not be written.
    QCoro::Task<void> setString(QString key, QString value);

    const QString& fileName() const { return fileName_; }

private:
    QString fileName_;
    QSettings::Format format_;
    std::unique_ptr<QThreadPool> writer_;
};

// The key of the e-mail address of the latest sign-in or registration, offered again on the
// sign-in form after a sign-out.
QString lastEmailPreferenceKey();

} // namespace zestrel

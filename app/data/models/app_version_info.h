#pragma once

#include "data/models/json.h"

#include <memory>
#include <optional>
#include <QString>

namespace zestrel {

// The latest published version for this platform, row of the backend table "app_versions".
class AppVersionInfo {
public:
    struct Fields {
        // Dotted, such as "1.4.2".
        QString latestVersion{};
        QString downloadUrl{};
        std::optional<QString> releaseNotes{};
    };

    explicit AppVersionInfo(Fields fields);

    static AppVersionInfo fromJson(const RowValue& row);

    const QString& latestVersion() const { return f_->latestVersion; }
    const QString& downloadUrl() const { return f_->downloadUrl; }
    const std::optional<QString>& releaseNotes() const { return f_->releaseNotes; }

    // Numeric comparison part by part ("1.10" is newer than "1.9"); a missing part counts as 0
    // and so does a part that is not a plain integer ("0-beta"). Equal versions are not newer.
    bool isNewerThan(const QString& current) const;

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel

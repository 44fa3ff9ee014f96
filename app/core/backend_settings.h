#pragma once

#include <functional>
#include <optional>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <stdexcept>

namespace zestrel {

// The deployment the app talks to. Nothing of it is compiled in.
struct BackendSettings {
    QUrl url;          // scheme and host (and port), no path
    QString publicKey; // the project's public (anonymous) client key
};

// The backend settings are missing or unusable; the message is German and says where to fix it.
class BackendSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the settings may come from, in the order they are tried. Each value is taken from the
// first place that has it.
struct BackendSettingsSources {
    QStringList arguments;                                  // including the program name
    std::function<std::optional<QString>(const char*)> env; // nothing when unset
    QString programSettingsFile;                            // "zestrel.ini" beside the program
    QString userSettingsFile;                               // the user's settings (QSettings)
    QSettings::Format userSettingsFormat = QSettings::NativeFormat;
};

// Command-line options and their environment variables.
inline constexpr auto backendUrlOption = "--backend-url";
inline constexpr auto backendKeyOption = "--backend-key";
inline constexpr auto backendUrlVariable = "ZESTREL_BACKEND_URL";
inline constexpr auto backendKeyVariable = "ZESTREL_BACKEND_KEY";
inline constexpr auto programSettingsFileName = "zestrel.ini";

// The places of a real start: these arguments, the process environment, zestrel.ini in the
// program's folder and the user's settings of organisation and application "Zestrel".
BackendSettingsSources defaultBackendSettingsSources(const QStringList& arguments);

// Throws BackendSettingsError when a value is missing or the URL is not an absolute http(s)
// address without path.
BackendSettings readBackendSettings(const BackendSettingsSources& sources);

} // namespace zestrel

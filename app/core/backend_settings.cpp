/*
 * Collects the address and key of the backend from four places and throws a German message when a
 * value is missing or the address is unusable. readBackendSettings calls find once for each value;
 * find asks arguments, environment, program file and user settings in turn and returns the value
 * with its source, which validatedUrl quotes in its error. The places come in through
 * BackendSettingsSources, so a caller can replace them.
 */
#include "core/backend_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zestrel {

namespace {

const QString urlKey = QStringLiteral("backend/url");
const QString keyKey = QStringLiteral("backend/public_key");

struct Found {
    QString value;
    QString source; // where it came from, for messages
};

// Blank counts as missing, so an empty entry in one place lets the next place supply the value.
std::optional<QString> nonEmpty(QString value) {
    value = value.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// "--name value" or "--name=value"; the last occurrence wins, as with most programs.
std::optional<QString> argumentValue(const QStringList& arguments, const QString& name) {
    std::optional<QString> value;
    // Index 0 is the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == name) {
            // An option that ends the line throws here, even if a later place could supply the
            // value.
            if (i + 1 >= arguments.size())
                throw BackendSettingsError(
                    QStringLiteral("Die Option %1 braucht einen Wert.").arg(name).toStdString());
            // The increment steps over the value so that it is not read as an option itself. A
            // blank last occurrence clears an earlier value.
            value = nonEmpty(arguments.at(++i));
        } else if (argument.startsWith(name + QLatin1Char('='))) {
            value = nonEmpty(argument.mid(name.size() + 1));
        }
    }
    return value;
}

std::optional<QString> settingsValue(const QString& file, QSettings::Format format,
                                     const QString& key) {
    if (file.isEmpty())
        return std::nullopt;
    // The native format need not be a file at all, as with the Windows registry, so existence is
    // checked for other formats only.
    if (format != QSettings::NativeFormat && !QFileInfo::exists(file))
        return std::nullopt;
    const QSettings settings(file, format);
    return nonEmpty(settings.value(key).toString());
}

QString placesText(const BackendSettingsSources& sources) {
    // One arg() call with all the texts replaces the markers in a single pass, so a percent sign
    // in a path is not taken for a marker.
    return QStringLiteral(
               "Gesucht wird, in dieser Reihenfolge (die erste Fundstelle gilt): "
               "1. in der Befehlszeile (%1 <Adresse> %2 <Schlüssel>), "
               "2. in den Umgebungsvariablen %3 und %4, "
               "3. in der Datei %5 neben dem Programm (%6) mit den Schlüsseln %7 und %8, "
               "4. in den Benutzereinstellungen (%9) mit denselben Schlüsseln.")
        .arg(QLatin1String(backendUrlOption), QLatin1String(backendKeyOption),
             QLatin1String(backendUrlVariable), QLatin1String(backendKeyVariable),
             QLatin1String(programSettingsFileName),
             QDir::toNativeSeparators(sources.programSettingsFile), urlKey, keyKey,
             QDir::toNativeSeparators(sources.userSettingsFile));
}

std::optional<Found> find(const BackendSettingsSources& sources, const char* option,
                          const char* variable, const QString& key) {
    if (auto value = argumentValue(sources.arguments, QLatin1String(option)))
        return Found{*value, QStringLiteral("Befehlszeile %1").arg(QLatin1String(option))};
    // An empty env function is allowed and skips this place.
    if (const auto raw = sources.env ? sources.env(variable) : std::nullopt) {
        if (auto value = nonEmpty(*raw))
            return Found{*value,
                         QStringLiteral("Umgebungsvariable %1").arg(QLatin1String(variable))};
    }
    if (auto value = settingsValue(sources.programSettingsFile, QSettings::IniFormat, key))
        return Found{*value, QDir::toNativeSeparators(sources.programSettingsFile)};
    if (auto value = settingsValue(sources.userSettingsFile, sources.userSettingsFormat, key))
        return Found{*value, QDir::toNativeSeparators(sources.userSettingsFile)};
    return std::nullopt;
}

QUrl validatedUrl(const Found& found) {
    const QUrl url(found.value, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A port and a lone slash after the host pass; a path such as /rest, a user name, a query or a
    // fragment is refused.
    const bool usable = url.isValid() &&
                        (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
                        !url.host().isEmpty() && url.userInfo().isEmpty() &&
                        (url.path().isEmpty() || url.path() == QLatin1String("/")) &&
                        !url.hasQuery() && !url.hasFragment();
    if (!usable)
        throw BackendSettingsError(
            QStringLiteral("Ungültige Backend-Adresse „%1“ (aus %2): erwartet wird eine "
                           "absolute http- oder https-Adresse ohne Pfad, etwa "
                           "https://projekt.supabase.co.")
                .arg(found.value, found.source)
                .toStdString());
    // Drops the lone slash, so an address gives the same URL with or without it.
    return url.adjusted(QUrl::RemovePath);
}

} // namespace

BackendSettingsSources defaultBackendSettingsSources(const QStringList& arguments) {
    BackendSettingsSources sources;
    sources.arguments = arguments;
    sources.env = [](const char* name) -> std::optional<QString> {
        // A variable that is set but empty comes back as an empty string, which find then passes
        // over.
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qEnvironmentVariable(name);
    };
    sources.programSettingsFile = QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QLatin1String(programSettingsFileName));
    // Made only to learn where the platform keeps the user's settings.
    const QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zestrel"),
                         QStringLiteral("Zestrel"));
    sources.userSettingsFile = user.fileName();
    sources.userSettingsFormat = QSettings::NativeFormat;
    return sources;
}

BackendSettings readBackendSettings(const BackendSettingsSources& sources) {
    // The two lookups are independent: the address may come from the command line and the key from
    // a file.
    const auto url = find(sources, backendUrlOption, backendUrlVariable, urlKey);
    const auto key = find(sources, backendKeyOption, backendKeyVariable, keyKey);
    // Missing values are reported together, before the address is checked.
    if (!url || !key) {
        const QString missing = !url && !key
                                    ? QStringLiteral("Adresse und öffentlicher Schlüssel fehlen")
                                : !url ? QStringLiteral("die Adresse fehlt")
                                       : QStringLiteral("der öffentliche Schlüssel fehlt");
        throw BackendSettingsError(QStringLiteral("Backend nicht konfiguriert: %1. %2")
                                       .arg(missing, placesText(sources))
                                       .toStdString());
    }
    return BackendSettings{validatedUrl(*url), key->value};
}

} // namespace zestrel

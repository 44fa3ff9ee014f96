#pragma once

#include "core/preferences.h"
#include "state/providers.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace zestrel {

enum class ThemeMode { System, Light, Dark };

inline const QString themeModePreferenceKey = QStringLiteral("theme_mode");

// "system", "light", "dark".
QString themeModeText(ThemeMode mode);
// Exact match only: "Light" is no mode.
std::optional<ThemeMode> themeModeFromText(const QString& text);

// The chosen theme mode: dark until the stored choice has been read, which happens right after
// construction, on the event loop.
class ThemeModeNotifier : public state::StateNotifier<ThemeMode> {
public:
    explicit ThemeModeNotifier(std::shared_ptr<Preferences> preferences);
    ~ThemeModeNotifier() override;

    // The state changes at once, then the choice is stored; a failed write goes unreported.
    QCoro::Task<void> setThemeMode(ThemeMode mode);
    // Reads the stored choice; anything but an exact mode text counts as dark. A mode set in
    // the meantime wins over the stored one. The constructor starts it on the event loop.
    QCoro::Task<void> load();

private:
    std::shared_ptr<Preferences> preferences_;
    QObject loading_; // ends a load still to come with the notifier
    bool chosen_ = false;
};

// One notifier for the whole run, reading and writing the user's preference store.
extern const state::NotifierProvider<ThemeModeNotifier> themeModeProvider;

} // namespace zestrel

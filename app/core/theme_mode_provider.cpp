#include "core/theme_mode_provider.h"

#include "core/providers.h"

#include <QTimer>

namespace zestrel {

QString themeModeText(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::System:
        return QStringLiteral("system");
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("dark");
}

std::optional<ThemeMode> themeModeFromText(const QString& text) {
    for (const ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark})
        if (themeModeText(mode) == text)
            return mode;
    return std::nullopt;
}

ThemeModeNotifier::ThemeModeNotifier(std::shared_ptr<Preferences> preferences)
    : StateNotifier(ThemeMode::Dark)
    , preferences_(std::move(preferences)) {
    // The first frame is built dark; the stored choice follows on the next turn of the loop.
    QTimer::singleShot(0, &loading_, [this] { load(); });
}

ThemeModeNotifier::~ThemeModeNotifier() = default;

QCoro::Task<void> ThemeModeNotifier::setThemeMode(ThemeMode mode) {
    chosen_ = true;
    setState(mode);
    const auto preferences = preferences_;
    // Named, not a temporary of the co_await: g++ 12 may destroy those twice when it throws.
    auto written = preferences->setString(themeModePreferenceKey, themeModeText(mode));
    try {
        co_await std::move(written);
    } catch (const std::exception&) {
        // The choice holds for this run; there is no one to tell.
    }
}

QCoro::Task<void> ThemeModeNotifier::load() {
    if (chosen_)
        co_return;
    const auto stored = preferences_->string(themeModePreferenceKey);
    setState(stored ? themeModeFromText(*stored).value_or(ThemeMode::Dark) : ThemeMode::Dark);
}

const state::NotifierProvider<ThemeModeNotifier> themeModeProvider{
    "themeModeProvider", [](state::Ref ref) {
        return std::make_unique<ThemeModeNotifier>(ref.read(preferencesProvider));
    }};

} // namespace zestrel

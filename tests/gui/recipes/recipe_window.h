#pragma once

#include "core/connectivity.h"
#include "core/platform_services.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "services/attention.h"
#include "services/recording_keep_awake.h"
#include "shell_window.h"
#include "support/app_fixture.h"

#include <memory>
#include <QTemporaryDir>

namespace zestrel::testing {

// The shell's window with the run's services against the suite's backend, and of its own: the
// recipe cache and the preferences in a folder of the test's, a device that is online, and
// recording keep-awake and attention services. Tall enough that a whole recipe form fits.
class RecipeWindow : public ShellWindow {
public:
    RecipeWindow()
        : ShellWindow(Later{}) {}
    // The cache and the preferences stay open until the window is gone.
    ~RecipeWindow() { stop(); }

    bool start(AppFixture& fixture) {
        ShellSetup setup{.size = {900, 1500}};
        setup.overrides.push_back(state::overrideWithValue(
            appDatabaseProvider, std::make_shared<AppDatabase>(
                                     dir_.filePath(QString::fromLatin1(AppDatabase::fileName)))));
        setup.overrides.push_back(state::overrideWithValue(
            preferencesProvider,
            std::make_shared<Preferences>(dir_.filePath("zestrel.ini"), QSettings::IniFormat)));
        setup.overrides.push_back(state::overrideWithValue(
            networkStatusProvider,
            std::shared_ptr<NetworkStatus>(std::make_shared<ManualNetworkStatus>(true))));
        setup.overrides.push_back(state::overrideWithValue(
            keepAwakeProvider, std::shared_ptr<services::KeepAwake>(keepAwake_)));
        setup.overrides.push_back(state::overrideWithValue(
            attentionProvider, std::shared_ptr<services::Attention>(
                                   std::make_shared<services::RecordingAttention>())));
        ShellWindow::start(fixture.sharedClient(), std::move(setup));
        return shown();
    }

    services::RecordingKeepAwake& keepAwake() const { return *keepAwake_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<services::RecordingKeepAwake> keepAwake_ =
        std::make_shared<services::RecordingKeepAwake>();
};

} // namespace zestrel::testing

#pragma once

#include "core/connectivity.h"
#include "core/platform_services.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "services/attention.h"
#include "services/recording_keep_awake.h"
#include "shell_window.h"
#include "support/app_fixture.h"

#include <memory>

namespace zestrel::testing {

// The shell's window with the run's services against the suite's backend, and of its own: the
// recipe cache and the preferences in files of the window's, a device that is online, and
// recording keep-awake and attention services. Tall enough that a whole recipe form fits.
class RecipeWindow : public ShellWindow {
public:
    RecipeWindow()
        : ShellWindow(Later{}) {}

    bool start(AppFixture& fixture) {
        std::vector<state::ProviderOverride> own{
            ownPreferences(),
            state::overrideWithValue(
                appDatabaseProvider,
                std::make_shared<AppDatabase>(ownFile(QString::fromLatin1(AppDatabase::fileName)))),
            state::overrideWithValue(
                networkStatusProvider,
                std::shared_ptr<NetworkStatus>(std::make_shared<ManualNetworkStatus>(true))),
            state::overrideWithValue(keepAwakeProvider,
                                     std::shared_ptr<services::KeepAwake>(keepAwake_)),
            state::overrideWithValue(attentionProvider,
                                     std::shared_ptr<services::Attention>(
                                         std::make_shared<services::RecordingAttention>()))};
        ShellWindow::start(fixture.sharedClient(), {std::move(own), {900, 1500}});
        return shown();
    }

    services::RecordingKeepAwake& keepAwake() const { return *keepAwake_; }

private:
    std::shared_ptr<services::RecordingKeepAwake> keepAwake_ =
        std::make_shared<services::RecordingKeepAwake>();
};

} // namespace zestrel::testing

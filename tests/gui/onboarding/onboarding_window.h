#pragma once

#include "core/platform_services.h"
#include "core/providers.h"
#include "shell_window.h"
#include "support/app_fixture.h"

#include <memory>

namespace zestrel::testing {

// The shell's window with the run's services, against the suite's backend; the preferences in
// a file of the window's own (the remembered e-mail must not leak into other test programs) and
// a recording clipboard.
class OnboardingWindow : public ShellWindow {
public:
    OnboardingWindow()
        : ShellWindow(Later{}) {}

    bool start(AppFixture& fixture) {
        std::vector<state::ProviderOverride> own{
            ownPreferences(),
            state::overrideWithValue(clipboardProvider,
                                     std::shared_ptr<services::Clipboard>(clipboard_))};
        ShellWindow::start(fixture.sharedClient(), {std::move(own), {900, 760}});
        return shown();
    }

    services::RecordingClipboard& clipboard() const { return *clipboard_; }

private:
    std::shared_ptr<services::RecordingClipboard> clipboard_ =
        std::make_shared<services::RecordingClipboard>();
};

} // namespace zestrel::testing

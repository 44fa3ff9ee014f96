#pragma once

#include "core/platform_services.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "shell_window.h"
#include "support/app_fixture.h"

#include <memory>
#include <QTemporaryDir>

namespace zestrel::testing {

// The shell's window with the run's services, against the suite's backend; the preferences in
// a file of the test's own (the remembered e-mail must not leak into other test programs) and a
// recording clipboard.
class OnboardingWindow : public ShellWindow {
public:
    OnboardingWindow()
        : ShellWindow(Later{}) {}
    // The preferences' file stays until the window is gone.
    ~OnboardingWindow() { stop(); }

    bool start(AppFixture& fixture) {
        ShellSetup setup{.size = {900, 760}};
        setup.overrides.push_back(state::overrideWithValue(
            preferencesProvider,
            std::make_shared<Preferences>(dir_.filePath("zestrel.ini"), QSettings::IniFormat)));
        setup.overrides.push_back(state::overrideWithValue(
            clipboardProvider, std::shared_ptr<services::Clipboard>(clipboard_)));
        ShellWindow::start(fixture.sharedClient(), std::move(setup));
        return shown();
    }

    services::RecordingClipboard& clipboard() const { return *clipboard_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<services::RecordingClipboard> clipboard_ =
        std::make_shared<services::RecordingClipboard>();
};

} // namespace zestrel::testing

/*
 * Windows entry point: prepares console and COM, collects the paths and arguments into a bundle,
 * creates the window and pumps messages until WM_QUIT. The system supplies the executable path and
 * command line as wide text, which toU16 copies so that the shared helpers can turn it into UTF-8.
 */
#include "arguments.h"
#include "bundle.h"
#include "host_window.h"

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using namespace zestrel::host;

// wchar_t is 16 bits on Windows, so units are copied one by one with surrogate pairs intact. The
// text must be null-terminated.
std::u16string toU16(const wchar_t* text) {
    std::u16string copy;
    for (; *text; ++text)
        copy.push_back(static_cast<char16_t>(*text));
    return copy;
}

// A program started from a debugger has no console of its own; give it one so that the
// engine's messages are visible there.
void createAndAttachConsole() {
    if (!AllocConsole())
        return;
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    zestrel_engine_resync_output_streams();
}

std::string executableDirectory() {
    std::vector<wchar_t> path(MAX_PATH);
    // When the buffer is too small, the call fills it and returns its size, so only a smaller
    // result is a complete path. The buffer doubles until then: 260, 520, 1040.
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // With an empty directory the bundle's paths become relative, such as "data\app.so".
        if (length == 0)
            return {};
        if (length < path.size())
            break;
        path.resize(path.size() * 2);
    }
    return directoryOf(utf16ToUtf8(toU16(path.data())).value_or(std::string()), '\\');
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return {};
    std::vector<std::u16string> commandLine;
    for (int i = 0; i < count; ++i)
        commandLine.push_back(toU16(split[i]));
    // The array and its strings are one allocation, freed by one call; the copies above no longer
    // need it.
    LocalFree(split);
    return entryArguments(commandLine);
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Started from a terminal, the program writes to that terminal's console; a new one is made
    // only when there is none to attach to and a debugger is present.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        createAndAttachConsole();

    // The engine and the plugins it loads rely on an apartment-threaded COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    BundleDescription bundle = makeBundleDescription(executableDirectory(), '\\');
    bundle.entryArguments = commandLineArguments();

    HostWindow window(std::move(bundle));
    if (!window.create(L"Zestrel", Origin{10, 10}, Extent{1280, 720}))
        return EXIT_FAILURE;
    // Without this, closing the window would destroy it but leave the loop below waiting.
    window.setQuitWhenClosed(true);

    MSG message;
    // The null handle takes messages for every window of this thread, the child content included.
    // WM_QUIT makes the call return 0 and ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return EXIT_SUCCESS;
}

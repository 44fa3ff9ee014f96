// Takes the place of the system's dwmapi.dll in the Wine tests (loaded from the program's
// folder with WINEDLLOVERRIDES=dwmapi=n) and records the window attributes the host sets, in
// the report file of the stand-in engine.
#include <cstdio>
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    wchar_t path[1024];
    const DWORD length = GetEnvironmentVariableW(L"ZESTREL_STANDIN_REPORT", path, 1024);
    if (length == 0 || length >= 1024)
        return S_OK;
    if (FILE* file = _wfopen(path, L"ab")) {
        const long number =
            size == sizeof(BOOL) ? static_cast<long>(*static_cast<const BOOL*>(value)) : -1;
        std::fprintf(file, "dwm attribute=%lu value=%ld\n", attribute, number);
        std::fclose(file);
    }
    return S_OK;
}

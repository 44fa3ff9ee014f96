#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zestrel::host {

// Where the engine finds what it needs, all beside the executable, plus the arguments the
// application module receives. Paths are UTF-8.
struct BundleDescription {
    std::string bundleDirectory;
    std::string icuDataPath;
    std::string modulePath;
    std::string assetsPath;
    std::vector<std::string> entryArguments;
};

inline constexpr std::string_view bundleDirectoryName = "data";
inline constexpr std::string_view icuDataFileName = "icudtl.dat";
inline constexpr std::string_view moduleFileName = "app.so";
inline constexpr std::string_view assetsDirectoryName = "assets";

// `executableDirectory` without a trailing separator is the usual form, but one is tolerated.
BundleDescription makeBundleDescription(std::string_view executableDirectory, char separator);

// The directory part of an executable's full path ("" when it has none).
std::string directoryOf(std::string_view executablePath, char separator);

} // namespace zestrel::host

/*
 * Derives the engine's file locations from the executable's path. It works on text alone: nothing
 * here checks that a path exists.
 */
#include "bundle.h"

namespace zestrel::host {

namespace {

// An empty directory gets no separator, so the result stays relative: "" and "data" give "data",
// not "/data".
std::string joined(std::string_view directory, std::string_view name, char separator) {
    std::string path(directory);
    if (!path.empty() && path.back() != separator)
        path += separator;
    path += name;
    return path;
}

} // namespace

BundleDescription makeBundleDescription(std::string_view executableDirectory, char separator) {
    BundleDescription bundle;
    bundle.bundleDirectory = joined(executableDirectory, bundleDirectoryName, separator);
    bundle.icuDataPath = joined(bundle.bundleDirectory, icuDataFileName, separator);
    bundle.modulePath = joined(bundle.bundleDirectory, moduleFileName, separator);
    bundle.assetsPath = joined(bundle.bundleDirectory, assetsDirectoryName, separator);
    return bundle;
}

// The last separator is cut off too: "/opt/app/host" gives "/opt/app".
std::string directoryOf(std::string_view executablePath, char separator) {
    const auto end = executablePath.find_last_of(separator);
    if (end == std::string_view::npos)
        return {};
    return std::string(executablePath.substr(0, end));
}

} // namespace zestrel::host

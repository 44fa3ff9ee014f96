/*
 * Runs a writing callback under a QGuiApplication, as image and font work needs one, and turns its
 * outcome into an exit code.
 */
#include "folder_tool.h"

#include <cstdio>
#include <exception>
#include <QGuiApplication>

namespace zestrel::testing {

int runFolderTool(int& argc, char** argv, const char* tool,
                  const std::function<void(const QDir&)>& write) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // Qt has already taken out options of its own, such as -platform; program name and folder
    // remain.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        QDir out(arguments.at(1));
        out.mkpath(QStringLiteral("."));
        write(out);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s failed: %s\n", tool, error.what());
        return 1;
    }
    return 0;
}

} // namespace zestrel::testing

#pragma once

#include <functional>
#include <QDir>

namespace zestrel::testing {

// The main of a tool that writes files into the one folder it is given, making it first:
// 2 for a call without it, 1 when `write` throws (its message on stderr, after `tool failed:`),
// else 0.
int runFolderTool(int& argc, char** argv, const char* tool,
                  const std::function<void(const QDir&)>& write);

} // namespace zestrel::testing

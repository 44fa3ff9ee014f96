#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace zestrel::backend {

// The programs that set up, start and stop the PostgreSQL cluster. They are started with
// posix_spawn: each child gets the default signal mask back (the server blocks Ctrl-C and
// SIGTERM in its own threads), and no code of ours runs in the child before its program does.
// (QProcess runs Qt's code in a child that shares our memory until it starts the program, which
// leaves ThreadSanitizer blind to the locks of the thread that started it.)

struct ChildRun {
    QString error;     // why it did not run to its end; empty when it did
    int exitCode = -1; // its exit status, when it exited
    QByteArray output; // standard output and error, in the order written

    bool succeeded() const { return error.isEmpty() && exitCode == 0; }
};

// Runs `command` (program, then arguments; the program found on PATH) in `workingDir` and waits
// for it; after `timeoutMs` it is killed.
ChildRun runChild(const QStringList& command, const QString& workingDir, int timeoutMs);

// A child that reads its standard input from us; its output is discarded. Closing the input,
// or this process ending, is the child's end of input.
class ChildWithInput {
public:
    ChildWithInput() = default;
    ChildWithInput(const ChildWithInput&) = delete;
    ChildWithInput& operator=(const ChildWithInput&) = delete;
    ~ChildWithInput();

    // False with `error` set when it cannot be started.
    bool start(const QStringList& command, QString& error);
    void write(const QByteArray& bytes);
    void closeInput();
    // True when it ended within the time; otherwise it is killed.
    bool waitForExit(int timeoutMs);

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

} // namespace zestrel::backend

#include "db/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zestrel::backend {
namespace {

using Clock = std::chrono::steady_clock;

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The argument vector of a command, kept alive with its bytes.
struct Arguments {
    explicit Arguments(const QStringList& command) {
        for (const QString& word : command)
            bytes.push_back(word.toLocal8Bit());
        for (QByteArray& word : bytes)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;
};

// Spawn attributes that give the child the default signal mask and default handling of the
// signals a child should hear.
struct SpawnAttributes {
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    posix_spawnattr_t attributes;
};

struct FileActions {
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t actions;
};

int spawn(const QStringList& command, FileActions& files, pid_t& pid) {
    if (command.isEmpty())
        return EINVAL;
    Arguments arguments(command);
    SpawnAttributes attributes;
    return posix_spawnp(&pid, arguments.pointers[0], &files.actions, &attributes.attributes,
                        arguments.pointers.data(), environ);
}

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for `pid` until `deadline`, meanwhile passing what arrives on `output` (when it is not
// -1) to `read`, which says whether more may come. Its exit code, -2 when it was killed by a
// signal, or nothing when the time ran out. Wakes as the child ends; where the kernel cannot
// tell (no pidfd), looks again every 50 ms.
std::optional<int> reap(pid_t pid, Clock::time_point deadline, int output,
                        const std::function<bool()>& read) {
    // By number: the C library's pidfd_open has no C linkage in its header here.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> code;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            break;
        }
        if (done < 0 && errno != EINTR) {
            code = -2;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd watched[2] = {{output, POLLIN, 0}, {ended, POLLIN, 0}};
        const int waitMs = int(ended >= 0 ? left.count() : std::min<qint64>(left.count(), 50));
        if (::poll(watched, 2, waitMs) > 0 && watched[0].revents != 0 && !read())
            output = -1;
    }
    if (ended >= 0)
        ::close(ended);
    return code;
}

} // namespace

ChildRun runChild(const QStringList& command, const QString& workingDir, int timeoutMs) {
    ChildRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = systemError(errno);
        return run;
    }
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&files.actions, out[1], 2);
    const QByteArray directory = workingDir.toLocal8Bit();
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&files.actions, directory.constData());
    pid_t pid = -1;
    const int failed = spawn(command, files, pid);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        run.error = command.value(0) + QStringLiteral(": ") + systemError(failed);
        return run;
    }

    // Read while it runs: a full pipe would stop it. It may leave the pipe to a program it
    // started, so its exit, not the end of the output, ends the wait.
    bool open = true;
    const auto drain = [&] {
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got > 0)
            run.output.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            open = false;
        return open;
    };
    const auto code = reap(pid, Clock::now() + std::chrono::milliseconds(timeoutMs), out[0], drain);
    if (code) {
        // What it wrote just before it ended.
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; open && (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, got);
        run.exitCode = *code;
        if (*code == -2)
            run.error = QStringLiteral("ended by a signal");
    } else {
        killAndReap(pid);
        run.error = QStringLiteral("did not end within %1 s").arg(timeoutMs / 1000);
    }
    ::close(out[0]);
    return run;
}

ChildWithInput::~ChildWithInput() {
    closeInput();
    if (pid_ > 0)
        waitForExit(0);
}

bool ChildWithInput::start(const QStringList& command, QString& error) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error = systemError(errno);
        return false;
    }
    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, in[0], 0);
    posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = spawn(command, files, pid_);
    ::close(in[0]);
    if (failed != 0) {
        ::close(in[1]);
        pid_ = -1;
        error = command.value(0) + QStringLiteral(": ") + systemError(failed);
        return false;
    }
    input_ = in[1];
    return true;
}

void ChildWithInput::write(const QByteArray& bytes) {
    if (input_ < 0)
        return;
    // A child that is gone must not end this process with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(input_, bytes.constData() + written, bytes.size() - written);
        if (n > 0) {
            written += n;
        } else if (errno != EINTR) {
            if (errno == EPIPE) {
                const timespec now{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &now);
            }
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ChildWithInput::closeInput() {
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

bool ChildWithInput::waitForExit(int timeoutMs) {
    if (pid_ <= 0)
        return true;
    const auto code = reap(pid_, Clock::now() + std::chrono::milliseconds(timeoutMs), -1, {});
    if (!code)
        killAndReap(pid_);
    pid_ = -1;
    return code.has_value();
}

} // namespace zestrel::backend

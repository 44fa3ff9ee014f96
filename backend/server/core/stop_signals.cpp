/*
 * Turns SIGINT and SIGTERM into a Qt signal: block() keeps them from being delivered, and the
 * object reads them from a signalfd that a socket notifier watches on the event loop.
 */
#include "core/stop_signals.h"

#include <csignal>
#include <QSocketNotifier>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zestrel::backend {
namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void StopSignals::block() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject* parent)
    : QObject(parent) {
    const sigset_t set = stopSet();
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        bool any = false;
        // Reads until the non-blocking descriptor is empty, so signals that wait together give one
        // received().
        while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info))
            any = true;
        if (any)
            emit received();
    });
}

StopSignals::~StopSignals() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zestrel::backend

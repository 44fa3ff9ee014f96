#pragma once

#include <memory>
#include <QObject>

class QSocketNotifier;

namespace zestrel::backend {

// Ctrl-C and SIGTERM as an event of the event loop. The two signals are blocked in every thread
// and read from a signalfd, so no handler interrupts whatever a thread is doing; a handler
// would also wait, under ThreadSanitizer, until the thread it landed on woke up by itself.
class StopSignals : public QObject {
    Q_OBJECT

public:
    // Before the first thread starts: threads take the mask of the thread that starts them.
    // Child processes get the default mask back (db/child_process.h).
    static void block();

    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // False when the signalfd could not be opened.
    bool isValid() const { return fd_ >= 0; }

signals:
    void received();

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zestrel::backend

#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <QObject>

namespace zestrel::sqlite::detail {

// Carries results from the worker thread to the thread this object lives on, in the order they
// were posted. The hand-over goes through a std::mutex, so that the worker's writes are seen
// by the receiving thread (and by ThreadSanitizer) as ordered before the delivery.
class Mailbox : public QObject {
    Q_OBJECT
public:
    // Any thread. `afterClose`: still delivered when the mailbox was closed meanwhile (a
    // coroutine waits for it); otherwise dropped then.
    void post(std::function<void()> item, bool afterClose);

    // The receiving thread, once no thread posts any more. Items that must still be delivered
    // are, at the next turn of the event loop; then the mailbox deletes itself.
    void close();

private:
    struct Item {
        std::function<void()> deliver;
        bool afterClose = false;
    };

    ~Mailbox() override = default;
    Q_INVOKABLE void deliver();

    std::mutex mutex_;
    std::deque<Item> items_;
    bool scheduled_ = false;
    // Receiving thread only.
    int depth_ = 0;
    bool closed_ = false;
};

} // namespace zestrel::sqlite::detail

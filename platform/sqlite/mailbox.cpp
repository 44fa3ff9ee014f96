#include "sqlite/mailbox.h"

namespace zestrel::sqlite::detail {

void Mailbox::post(std::function<void()> item, bool afterClose) {
    bool schedule = false;
    {
        const std::lock_guard lock(mutex_);
        items_.push_back({std::move(item), afterClose});
        schedule = !std::exchange(scheduled_, true);
    }
    // By name: no functor made on this thread has to be read on the other one.
    if (schedule)
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void Mailbox::deliver() {
    ++depth_;
    // One item at a time, taken under the lock: a delivery that runs a nested event loop
    // continues with the next item there, so the order holds.
    for (;;) {
        Item item;
        {
            const std::lock_guard lock(mutex_);
            if (items_.empty()) {
                scheduled_ = false;
                break;
            }
            item = std::move(items_.front());
            items_.pop_front();
        }
        if (!closed_ || item.afterClose)
            item.deliver();
    }
    --depth_;
}

void Mailbox::close() {
    closed_ = true;
    bool pending = false;
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(items_, [](const Item& item) { return !item.afterClose; });
        pending = !items_.empty();
    }
    // Deleting it here would also drop the queued delivery.
    if (pending || depth_ > 0)
        deleteLater();
    else
        delete this;
}

} // namespace zestrel::sqlite::detail

#pragma once

#include "realtime/captured_change.h"

#include <functional>
#include <memory>
#include <QThread>
#include <vector>

namespace zestrel::backend {

class ChangeFollower;

// Change capture by triggers: every table of the supabase_realtime publication gets a row
// trigger (schema zestrel_realtime, installed here, never in the project's migrations) that
// logs the whole old and new row and NOTIFYs the log id. NOTIFY arrives at commit and in
// commit order, and works on any PostgreSQL we are pointed at, which logical decoding does
// not (wal_level, replication rights, a slot that holds WAL while the server is down).
//
// The listener follows the log on its own connection and thread: it reads and removes the
// rows of each batch of notifications and hands them on in commit order. When the connection
// breaks it reconnects and first hands on what was logged meanwhile.
class ChangeListener {
public:
    // Called on the listener's thread.
    using Sink = std::function<void(std::vector<CapturedChange>)>;

    // `conninfo`: a role that may create triggers on the published tables.
    ChangeListener(QByteArray conninfo, Sink sink);
    ~ChangeListener();
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // Installs the capture, drops what an earlier run left in the log and starts listening.
    // Throws PgError when the database refuses.
    void start();

private:
    QByteArray conninfo_;
    Sink sink_;
    QThread thread_;
    ChangeFollower* follower_ = nullptr; // lives on thread_
};

} // namespace zestrel::backend

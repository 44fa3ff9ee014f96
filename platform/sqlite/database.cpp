#include "sqlite/database.h"

#include "sqlite/errors.h"
#include "sqlite/mailbox.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <QDir>
#include <QFileInfo>
#include <thread>
#include <unordered_map>

namespace zestrel::sqlite {

namespace detail {

namespace {

std::string lowerCase(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

} // namespace

// What the worker keeps of a live query.
struct LiveEntry {
    quint64 id = 0;
    std::vector<std::string> tables;
    LiveRun run;
};

class Core {
public:
    Core(QString path, Schema schema)
        : path_(std::move(path))
        , schema_(std::move(schema))
        , mailbox_(new Mailbox) {}

    ~Core() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable())
            worker_.join();
        mailbox_->close();
    }

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // GUI thread.
    void submit(std::shared_ptr<Job> job) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        // Started with the first piece of work, so that opening the file waits until needed.
        if (!worker_.joinable())
            worker_ = std::thread([this] { work(); });
        wake_.notify_one();
    }

    // GUI thread: the sinks of the running live queries.
    quint64 addSink(std::shared_ptr<LiveSink> sink) {
        const quint64 id = nextLiveId_++;
        sinks_.emplace(id, std::move(sink));
        return id;
    }
    void removeSink(quint64 id);

    // Worker thread.
    void addLive(LiveEntry entry, Connection* connection, std::exception_ptr error) {
        post(entry.id, entry.run(connection, std::move(error)));
        lives_.push_back(std::move(entry));
    }
    void removeLive(quint64 id) {
        std::erase_if(lives_, [id](const LiveEntry& entry) { return entry.id == id; });
    }

private:
    void work();
    void open();
    void refreshLives(const std::set<std::string>& written);
    void post(quint64 id, LiveDelivery delivery);

    // Fixed before the worker starts.
    const QString path_;
    const Schema schema_;
    Mailbox* const mailbox_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;

    // GUI thread.
    std::thread worker_;
    std::unordered_map<quint64, std::shared_ptr<LiveSink>> sinks_;
    quint64 nextLiveId_ = 1;

    // Worker thread.
    bool opened_ = false;
    std::unique_ptr<Connection> connection_;
    std::exception_ptr openError_;
    std::vector<LiveEntry> lives_;
};

namespace {

class RegisterLive final : public Job {
public:
    RegisterLive(Core& core, LiveEntry entry)
        : core_(core)
        , entry_(std::move(entry)) {}
    void run(Connection& connection) override { core_.addLive(std::move(entry_), &connection, {}); }
    void fail(std::exception_ptr error) override {
        core_.addLive(std::move(entry_), nullptr, std::move(error));
    }
    bool answers() const override { return false; }

private:
    Core& core_;
    LiveEntry entry_;
};

class UnregisterLive final : public Job {
public:
    UnregisterLive(Core& core, quint64 id)
        : core_(core)
        , id_(id) {}
    void run(Connection&) override { core_.removeLive(id_); }
    void fail(std::exception_ptr) override { core_.removeLive(id_); }
    bool answers() const override { return false; }

private:
    Core& core_;
    quint64 id_;
};

} // namespace

void Core::removeSink(quint64 id) {
    if (sinks_.erase(id))
        submit(std::make_shared<UnregisterLive>(*this, id));
}

void Core::work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Work handed in before the stop still runs: a queued write is not lost.
            if (queue_.empty())
                break;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!opened_)
            open();
        if (connection_)
            job->run(*connection_);
        else
            job->fail(openError_);
        // Live queries first: when a write's caller resumes, they have already emitted.
        if (connection_)
            refreshLives(connection_->takeCommittedWrites());
        if (job->answers())
            mailbox_->post([job = std::move(job)] { job->deliver(); }, true);
    }
    lives_.clear();
    connection_.reset();
}

void Core::open() {
    opened_ = true;
    try {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        auto connection = std::make_unique<Connection>(path_);
        // Checked before the journal mode is set, which rewrites the file header.
        const int stored = connection->userVersion();
        if (stored > schema_.version)
            throw SchemaTooNewError(stored, schema_.version);
        connection->queryText("PRAGMA journal_mode = WAL");
        // In WAL mode a crash of the process loses no commit; only a power failure may lose the
        // last ones, and never leaves a half-written transaction.
        connection->execute("PRAGMA synchronous = NORMAL");
        // Reads map the file instead of copying each page through a system call: a live query
        // over thousands of rows reads every page of them again after each write.
        connection->queryInteger("PRAGMA mmap_size = 268435456");
        migrate(*connection, schema_);
        // The file as it is now is what the first queries see.
        connection->takeCommittedWrites();
        connection_ = std::move(connection);
    } catch (...) {
        openError_ = std::current_exception();
    }
}

void Core::refreshLives(const std::set<std::string>& written) {
    if (written.empty())
        return;
    for (LiveEntry& entry : lives_) {
        const bool affected =
            std::any_of(entry.tables.begin(), entry.tables.end(),
                        [&](const std::string& table) { return written.count(table) != 0; });
        if (affected)
            post(entry.id, entry.run(connection_.get(), {}));
    }
}

void Core::post(quint64 id, LiveDelivery delivery) {
    // `this` outlives every delivery: the mailbox drops what is left when the core goes.
    mailbox_->post(
        [this, id, delivery = std::move(delivery)]() mutable {
            const auto found = sinks_.find(id);
            if (found == sinks_.end())
                return;
            // The sink may cancel its query (and so drop itself) while it runs.
            const std::shared_ptr<LiveSink> sink = found->second;
            delivery(*sink);
        },
        false);
}

} // namespace detail

// --- LiveQuery ---------------------------------------------------------------------------

LiveQuery::LiveQuery(std::weak_ptr<detail::Core> core, quint64 id)
    : core_(std::move(core))
    , id_(id) {}

LiveQuery::LiveQuery(LiveQuery&& other) noexcept
    : core_(std::move(other.core_))
    , id_(std::exchange(other.id_, 0)) {}

LiveQuery& LiveQuery::operator=(LiveQuery&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

LiveQuery::~LiveQuery() {
    cancel();
}

void LiveQuery::cancel() {
    if (id_ == 0)
        return;
    if (const auto core = core_.lock())
        core->removeSink(id_);
    id_ = 0;
    core_.reset();
}

// --- Database ----------------------------------------------------------------------------

Database::Database(QString path, Schema schema)
    : path_(std::move(path))
    , core_(std::make_shared<detail::Core>(path_, std::move(schema))) {}

Database::~Database() = default;

void Database::submit(std::shared_ptr<detail::Job> job) {
    core_->submit(std::move(job));
}

LiveQuery Database::registerLive(std::vector<std::string> tables, detail::LiveRun run,
                                 std::shared_ptr<detail::LiveSink> sink) {
    for (std::string& table : tables)
        table = detail::lowerCase(std::move(table));
    const quint64 id = core_->addSink(std::move(sink));
    core_->submit(std::make_shared<detail::RegisterLive>(
        *core_, detail::LiveEntry{id, std::move(tables), std::move(run)}));
    return LiveQuery(core_, id);
}

} // namespace zestrel::sqlite

#include "session_storage.h"

#include <cstdio>
#include <QCoroSignal>
#include <qt6keychain/keychain.h>
#include <utility>

namespace zestrel::supabase {

QCoro::Task<std::optional<QByteArray>> MemorySessionStorage::getItem(QString key) {
    co_return value(key);
}

QCoro::Task<> MemorySessionStorage::setItem(QString key, QByteArray value) {
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySessionStorage::removeItem(QString key) {
    values_.remove(key);
    co_return;
}

std::optional<QByteArray> MemorySessionStorage::value(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

namespace {
struct Unreachable {};
} // namespace

struct KeychainSessionStorage::State {
    QString service;
    bool fallback = false;
    MemorySessionStorage memory;

    // A failing credential store (no secret service on the bus, access refused) stays out of
    // reach for this run: from then on the session lives in memory only.
    void check(const QKeychain::Job& job) {
        if (job.error() == QKeychain::NoError)
            return;
        fallback = true;
        static bool told = false; // one line per process, however many storages exist
        if (!std::exchange(told, true)) {
            std::fprintf(stderr,
                         "zestrel: Anmeldung wird nur für diese Sitzung gespeichert "
                         "(Schlüsselbund nicht erreichbar: %s)\n",
                         qPrintable(job.errorString()));
        }
        throw Unreachable();
    }
};

namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

// Windows' credential store takes at most 2560 bytes per entry and a session is larger, so
// big values are split: the entry itself then names the number of parts stored beside it.
constexpr qsizetype partSize = 2000;
const QByteArray partsMarker = QByteArrayLiteral("zestrel-parts:");

QString partKey(const QString& key, int part) {
    return key + QStringLiteral("/%1").arg(part);
}

template <typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job) {
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

struct KeychainSessionStorage::Raw {
    // One entry of the store; nullopt when absent. Throws when the store is out of reach.
    static QCoro::Task<std::optional<QByteArray>> read(std::shared_ptr<State> state, QString key) {
        auto job = makeJob<QKeychain::ReadPasswordJob>(state->service, key);
        co_await run(job.get());
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        state->check(*job);
        co_return job->binaryData();
    }
    static QCoro::Task<> write(std::shared_ptr<State> state, QString key, QByteArray value) {
        auto job = makeJob<QKeychain::WritePasswordJob>(state->service, key);
        job->setBinaryData(value);
        co_await run(job.get());
        state->check(*job);
    }
    static QCoro::Task<> remove(std::shared_ptr<State> state, QString key) {
        auto job = makeJob<QKeychain::DeletePasswordJob>(state->service, key);
        co_await run(job.get());
        if (job->error() != QKeychain::EntryNotFound &&
            job->error() != QKeychain::CouldNotDeleteEntry)
            state->check(*job);
    }
    static int parts(const std::optional<QByteArray>& head) {
        if (!head || !head->startsWith(partsMarker))
            return 0;
        return head->mid(partsMarker.size()).toInt();
    }
};

KeychainSessionStorage::KeychainSessionStorage(QString service)
    : state_(std::make_shared<State>()) {
    state_->service = std::move(service);
}

KeychainSessionStorage::~KeychainSessionStorage() = default;

bool KeychainSessionStorage::usingFallback() const {
    return state_->fallback;
}

QCoro::Task<std::optional<QByteArray>> KeychainSessionStorage::getItem(QString key) {
    auto state = state_;
    if (!state->fallback) {
        try {
            const std::optional<QByteArray> head = co_await Raw::read(state, key);
            const int parts = Raw::parts(head);
            if (parts == 0)
                co_return head;
            QByteArray value;
            for (int part = 1; part <= parts; ++part) {
                const std::optional<QByteArray> chunk =
                    co_await Raw::read(state, partKey(key, part));
                if (!chunk)
                    co_return std::nullopt; // torn write: as good as nothing stored
                value += *chunk;
            }
            co_return value;
        } catch (const Unreachable&) {
        }
    }
    co_return co_await state->memory.getItem(key);
}

QCoro::Task<> KeychainSessionStorage::setItem(QString key, QByteArray value) {
    auto state = state_;
    if (!state->fallback) {
        try {
            if (value.size() <= partSize) {
                co_await Raw::write(state, key, value);
            } else {
                const int parts = int((value.size() + partSize - 1) / partSize);
                for (int part = 1; part <= parts; ++part)
                    co_await Raw::write(state, partKey(key, part),
                                        value.mid((part - 1) * partSize, partSize));
                co_await Raw::write(state, key, partsMarker + QByteArray::number(parts));
            }
            co_return;
        } catch (const Unreachable&) {
        }
    }
    co_await state->memory.setItem(key, value);
}

QCoro::Task<> KeychainSessionStorage::removeItem(QString key) {
    auto state = state_;
    if (!state->fallback) {
        try {
            const int parts = Raw::parts(co_await Raw::read(state, key));
            co_await Raw::remove(state, key);
            for (int part = 1; part <= parts; ++part)
                co_await Raw::remove(state, partKey(key, part));
            co_return;
        } catch (const Unreachable&) {
        }
    }
    co_await state->memory.removeItem(key);
}

} // namespace zestrel::supabase

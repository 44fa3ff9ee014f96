/*
 * Stores byte values under string keys, in a hash in memory or in the system's credential store.
 * KeychainSessionStorage decides the layout, whole or in parts, and hands single entries to a
 * CredentialStore; QtKeychainStore runs a QtKeychain job for each of them. Trouble with a job
 * travels upward as a CredentialStore::Unavailable exception, which getItem, setItem and
 * removeItem catch to switch their shared State to memory and finish the same call there. The
 * entry under the plain key decides how the parts are read, so the order of writes and removals
 * matters.
 */
#include "session_storage.h"

#include "wire_helpers.h"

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

// An entry holding empty bytes still counts as present; only an absent key gives nullopt.
std::optional<QByteArray> MemorySessionStorage::value(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

namespace {

template <typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    // QtKeychain jobs delete themselves after finishing unless told otherwise, but the callers
    // still read error() and the data then. The coroutine also resumes from the job's own finished
    // signal, hence the deferred deletion by DeleteLater.
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Reports no failure itself: the caller keeps the job alive meanwhile and checks error()
// afterwards.
QCoro::Task<> run(QKeychain::Job* job) {
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void unavailable(const QKeychain::Job& job) {
    throw CredentialStore::Unavailable(job.errorString().toStdString());
}

const QByteArray partsMarker = QByteArrayLiteral("zestrel-parts:");

// Parts count from 1, so part 2 of "session" lies under "session/2".
QString partKey(const QString& key, int part) {
    return key + QStringLiteral("/%1").arg(part);
}

// Zero stands for an absent entry as well as for a value stored whole; getItem returns the head
// unchanged in both cases.
int partsNamedBy(const std::optional<QByteArray>& head) {
    if (!head || !head->startsWith(partsMarker))
        return 0;
    return head->mid(partsMarker.size()).toInt();
}

} // namespace

QtKeychainStore::QtKeychainStore(QString service)
    : service_(std::move(service)) {}

QCoro::Task<std::optional<QByteArray>> QtKeychainStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    // Absence is a normal answer and has to be sorted out first: thrown as Unavailable, it would
    // move the whole storage to memory.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        unavailable(*job);
    co_return job->binaryData();
}

QCoro::Task<> QtKeychainStore::write(QString key, QByteArray value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setBinaryData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        unavailable(*job);
}

QCoro::Task<> QtKeychainStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound &&
        job->error() != QKeychain::CouldNotDeleteEntry)
        unavailable(*job);
}

// Each operation holds its own shared pointer to this, so one that is still waiting can finish
// after the KeychainSessionStorage is destroyed. Nothing sets `fallback` back to false.
struct KeychainSessionStorage::State {
    std::shared_ptr<CredentialStore> store;
    bool fallback = false;
    MemorySessionStorage memory;

    // A store that failed stays out of reach for this run: from then on the session lives in
    // memory only.
    void giveUp(const CredentialStore::Unavailable& error) {
        fallback = true;
        static bool told = false; // one line per process, however many storages exist
        if (!std::exchange(told, true)) {
            std::fprintf(stderr,
                         "zestrel: Anmeldung wird nur für diese Sitzung gespeichert "
                         "(Schlüsselbund nicht erreichbar: %s)\n",
                         error.what());
        }
    }

    // Removes the parts of `key` from number `first` on, as far as they go: those of a longer
    // value stored before, which would otherwise stay behind unseen. (Tasks that may throw are
    // named: g++ 12 destroys the temporaries of a co_await expression twice when it throws.)
    static QCoro::Task<> removePartsFrom(std::shared_ptr<CredentialStore> store, QString key,
                                         int first) {
        // Relies on parts being numbered without gaps. If four parts were stored and the new value
        // has two, it starts at 3, removes 3 and 4, and stops when 5 is absent. The read is needed
        // because remove() does not tell whether there was an entry.
        for (int part = first;; ++part) {
            const QString name = partKey(key, part);
            auto reading = store->read(name);
            if (!co_await std::move(reading))
                co_return;
            auto removing = store->remove(name);
            co_await std::move(removing);
        }
    }
};

KeychainSessionStorage::KeychainSessionStorage(QString service)
    : KeychainSessionStorage(std::make_shared<QtKeychainStore>(std::move(service))) {}

KeychainSessionStorage::KeychainSessionStorage(std::shared_ptr<CredentialStore> store)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
}

KeychainSessionStorage::~KeychainSessionStorage() = default;

bool KeychainSessionStorage::usingFallback() const {
    return state_->fallback;
}

QCoro::Task<std::optional<QByteArray>> KeychainSessionStorage::getItem(QString key) {
    auto state = state_;
    if (!state->fallback) {
        try {
            const auto store = state->store;
            auto reading = store->read(key);
            const std::optional<QByteArray> head = co_await std::move(reading);
            const int parts = partsNamedBy(head);
            if (parts == 0)
                co_return head;
            QByteArray value;
            for (int part = 1; part <= parts; ++part) {
                auto readingPart = store->read(partKey(key, part));
                const std::optional<QByteArray> chunk = co_await std::move(readingPart);
                if (!chunk)
                    co_return std::nullopt; // torn write: as good as nothing stored
                value += *chunk;
            }
            co_return value;
        } catch (const CredentialStore::Unavailable& error) {
            state->giveUp(error);
        }
    }
    // Stands after the handler because C++ allows no co_await inside a catch block. Memory starts
    // out empty, so a session held only in the unreachable store reads as absent.
    co_return co_await state->memory.getItem(key);
}

QCoro::Task<> KeychainSessionStorage::setItem(QString key, QByteArray value) {
    auto state = state_;
    if (!state->fallback) {
        try {
            const auto store = state->store;
            int parts = 0;
            if (value.size() > partSize) {
                // Rounds up: 4500 bytes give (4500 + 1999) / 2000 = 3 parts of 2000, 2000 and 500
                // bytes, and the head becomes "zestrel-parts:3". Exactly 2000 bytes are still
                // stored whole, with `parts` left at 0.
                parts = int((value.size() + partSize - 1) / partSize);
                for (int part = 1; part <= parts; ++part) {
                    auto writing = store->write(partKey(key, part),
                                                value.mid((part - 1) * partSize, partSize));
                    co_await std::move(writing);
                }
            }
            // Last: until now the entry still names the parts of the old value.
            auto writingHead =
                store->write(key, parts ? partsMarker + QByteArray::number(parts) : value);
            co_await std::move(writingHead);
            auto cleaning = State::removePartsFrom(store, key, parts + 1);
            co_await std::move(cleaning);
            co_return;
        } catch (const CredentialStore::Unavailable& error) {
            state->giveUp(error);
        }
    }
    // Also reached when the store fails halfway through the writes above, so `value` must not be
    // moved from before this point.
    co_await state->memory.setItem(key, value);
}

QCoro::Task<> KeychainSessionStorage::removeItem(QString key) {
    auto state = state_;
    if (!state->fallback) {
        try {
            const auto store = state->store;
            // The head goes first: once it is gone, getItem finds nothing under the key, even if
            // removing the parts then breaks off.
            auto removing = store->remove(key);
            co_await std::move(removing);
            auto cleaning = State::removePartsFrom(store, key, 1);
            co_await std::move(cleaning);
            co_return;
        } catch (const CredentialStore::Unavailable& error) {
            state->giveUp(error);
        }
    }
    co_await state->memory.removeItem(key);
}

} // namespace zestrel::supabase

/*
 * Merges two sources into the local recipe cache: full reads of a family and single changes from
 * the realtime channel or this device. Each change is recorded for the running syncs and then
 * written to the database straight away. When a sync's read returns, the changes recorded since it
 * began are replayed over the fetched rows, and the result replaces the family's cached rows. Sync
 * numbers decide which of several overlapping reads may still do so.
 */
#include "data/repositories/recipe_sync_service.h"

#include "data/local/app_database.h"
#include "data/models/row_value.h"
#include "data/repositories/recipe_repository.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>
#include <QHash>
#include <QPointer>

namespace zestrel {

namespace {

// Serves both the channel's name and its row filter, so the two always speak of the same rows.
QString familyFilter(const QString& familyId) {
    return QStringLiteral("family_id=eq.") + familyId;
}

} // namespace

RecipeSyncService::RecipeSyncService(supabase::SupabaseClient& client,
                                     const RecipeRepository& repository, AppDatabase& database,
                                     QObject* parent)
    : QObject(parent)
    , client_(client)
    , repository_(repository)
    , database_(database) {}

RecipeSyncService::~RecipeSyncService() {
    unsubscribe();
}

QString RecipeSyncService::channelName(const QString& familyId) {
    return QStringLiteral("public:recipes:") + familyFilter(familyId);
}

QCoro::Task<void> RecipeSyncService::fullSync(QString familyId) {
    FamilySync& starting = syncs_[familyId];
    const quint64 number = ++starting.started;
    // With another sync already running, the list may hold changes made before this read. If it
    // holds two, firstChange is 2 and the replay skips both, since this read starts after them.
    const std::size_t firstChange = starting.changes.size();
    // Balanced by one syncEnded on each way out while the service lives: failed read, outdated
    // read or merged read.
    ++starting.running;

    // The service may be destroyed while the read is awaited; after the wait no member may be
    // touched before self is checked.
    QPointer<RecipeSyncService> self(this);
    QList<Recipe> fetched;
    try {
        fetched = co_await repository_.fetchRecipes(familyId);
    } catch (...) {
        if (self)
            syncEnded(familyId);
        throw;
    }
    if (!self)
        co_return;

    FamilySync& sync = syncs_[familyId];
    // If syncs 1 and 2 overlap and 2 returns first, applied is 2; sync 1 then finds 1 < 2 and
    // drops its rows.
    if (number < sync.applied) {
        // A newer read is in the cache already; this older one would turn it back.
        syncEnded(familyId);
        co_return;
    }
    sync.applied = number;

    // What changed since the read began goes on top of it, in the order it happened.
    std::vector<std::optional<Recipe>> rows(fetched.cbegin(), fetched.cend());
    // Maps a recipe id to its index in rows. Removed recipes leave an empty slot instead of being
    // erased, so the indices stay right during the replay.
    QHash<QString, std::size_t> positions;
    positions.reserve(qsizetype(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        positions.insert(rows[i]->id(), i);
    for (std::size_t c = firstChange; c < sync.changes.size(); ++c) {
        const Change& change = sync.changes[c];
        const auto found = positions.constFind(change.id);
        // False for a deletion and for a recipe now saved under another family; both take the row
        // out of this family's list.
        const bool belongs = change.saved && change.saved->familyId() == familyId;
        if (found != positions.cend()) {
            if (belongs)
                rows[*found] = change.saved;
            else
                rows[*found].reset();
        } else if (belongs) {
            // Remembered so that a later change to the same id finds this row instead of appending
            // a second one.
            positions.insert(change.id, rows.size());
            rows.push_back(change.saved);
        }
    }
    QList<Recipe> merged;
    merged.reserve(qsizetype(rows.size()));
    for (auto& row : rows)
        if (row)
            merged.append(std::move(*row));
    fetched.clear();

    // Changes from here on are written behind the replace by the database's one worker.
    syncEnded(familyId);
    co_await database_.replaceAllForFamily(familyId, std::move(merged));
}

// The changes are cleared only when the last running sync ends: the others hold start indices into
// the list, which an earlier clear would make wrong.
void RecipeSyncService::syncEnded(const QString& familyId) {
    const auto found = syncs_.find(familyId);
    if (found != syncs_.end() && --found->second.running == 0)
        found->second.changes.clear();
}

void RecipeSyncService::record(const Change& change) {
    // A saved recipe of another family still matters to this one: it has left it.
    for (auto& [familyId, sync] : syncs_)
        if (sync.running > 0)
            sync.changes.push_back(change);
}

void RecipeSyncService::subscribeToRealtime(const QString& familyId) {
    if (channel_ && subscribedFamilyId_ == familyId)
        return;
    unsubscribe();
    subscribedFamilyId_ = familyId;
    const QString filter = familyFilter(familyId);
    channel_ = client_.channel(channelName(familyId));
    // The channel calls nothing after it was removed, which the destructor does.
    channel_->onPostgresChanges(
        QStringLiteral("*"), QStringLiteral("public"), RecipeRepository::table, filter,
        [this](const supabase::PostgresChange& change) { handleChange(change); });
    // Joined last, when the change handler is already in place.
    channel_->subscribe();
}

void RecipeSyncService::unsubscribe() {
    if (!channel_)
        return;
    client_.removeChannel(channel_);
    channel_.reset();
    subscribedFamilyId_.reset();
}

void RecipeSyncService::handleChange(const supabase::PostgresChange& change) {
    if (change.eventType == QLatin1String("INSERT") ||
        change.eventType == QLatin1String("UPDATE")) {
        const Recipe recipe = Recipe::fromJson(change.newRecord);
        record({recipe, recipe.id()});
        // The task is not awaited: QCoro tasks start running when called, so the handler returns
        // while the write goes on.
        auto started = database_.upsertRecipe(recipe);
    } else if (change.eventType == QLatin1String("DELETE")) {
        const auto id = change.oldRecord.find("id");
        if (id == change.oldRecord.end() || !id->is_string())
            return;
        const QString recipeId = QString::fromStdString(id->get<std::string>());
        record({std::nullopt, recipeId});
        auto started = database_.deleteRecipe(recipeId);
    }
}

// Not a coroutine itself: the change is recorded during the call, before the write starts, even if
// the caller awaits the returned task later.
QCoro::Task<void> RecipeSyncService::cacheSavedRecipe(Recipe recipe) {
    record({recipe, recipe.id()});
    return database_.upsertRecipe(std::move(recipe));
}

QCoro::Task<void> RecipeSyncService::cacheDeletedRecipe(QString id) {
    record({std::nullopt, id});
    return database_.deleteRecipe(std::move(id));
}

} // namespace zestrel

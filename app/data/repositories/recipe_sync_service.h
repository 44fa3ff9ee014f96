#pragma once

#include "data/models/recipe.h"

#include <map>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <vector>

namespace zestrel::supabase {
class SupabaseClient;
class RealtimeChannel;
struct PostgresChange;
} // namespace zestrel::supabase

namespace zestrel {

class AppDatabase;
class RecipeRepository;

// Keeps the local recipe cache in step with the backend: a full synchronisation (read the
// family's recipes, then replace the family's cached rows in one transaction) and a realtime
// channel on the family's rows that writes every change into the cache.
//
// A full sync and the changes that reach the cache meanwhile do not overwrite each other:
// every change that arrives while a sync's backend read runs (realtime events and this
// device's own saves and deletes through cacheSavedRecipe/cacheDeletedRecipe) is applied again
// on top of what the read returned, inside the same replace; and a read that finishes after a
// newer sync of the family has already replaced the rows is dropped. So the cache ends equal
// to the backend.
class RecipeSyncService : public QObject {
    Q_OBJECT
public:
    RecipeSyncService(supabase::SupabaseClient& client, const RecipeRepository& repository,
                      AppDatabase& database, QObject* parent = nullptr);
    // Removes the channel.
    ~RecipeSyncService() override;

    // Completes when the cache holds the backend's recipes of the family (or, when a newer sync
    // got there first, leaves the cache to that one). A failed read throws and changes nothing.
    QCoro::Task<void> fullSync(QString familyId);
    // One channel at a time: a call for another family removes the old channel first; a call
    // for the subscribed family does nothing. Returns at once; joining happens in the background.
    void subscribeToRealtime(const QString& familyId);
    // One change event of the channel. An insert or update whose row cannot be read throws its
    // format error and changes nothing; a delete without a text "id" in the old row is ignored.
    void handleChange(const supabase::PostgresChange& change);
    void unsubscribe();

    // This device's own changes, after the backend has accepted them: written into the cache,
    // and kept for a full sync whose read is under way.
    QCoro::Task<void> cacheSavedRecipe(Recipe recipe);
    QCoro::Task<void> cacheDeletedRecipe(QString id);

    const std::shared_ptr<supabase::RealtimeChannel>& channel() const { return channel_; }
    const std::optional<QString>& subscribedFamilyId() const { return subscribedFamilyId_; }

    // "public:recipes:family_id=eq.<familyId>"
    static QString channelName(const QString& familyId);

private:
    // A recipe written to the cache, or (without one) an id deleted from it.
    struct Change {
        std::optional<Recipe> saved;
        QString id;
    };
    // What the full syncs of one family share.
    struct FamilySync {
        // Numbers the syncs in the order they started.
        quint64 started = 0;
        // The newest sync whose read has reached the cache.
        quint64 applied = 0;
        int running = 0;
        // Changes since the oldest running sync began its read.
        std::vector<Change> changes;
    };

    void record(const Change& change);
    void syncEnded(const QString& familyId);

    supabase::SupabaseClient& client_;
    const RecipeRepository& repository_;
    AppDatabase& database_;
    std::shared_ptr<supabase::RealtimeChannel> channel_;
    std::optional<QString> subscribedFamilyId_;
    std::map<QString, FamilySync> syncs_;
};

} // namespace zestrel

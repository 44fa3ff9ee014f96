/*
 * Gives the app's integration tests people to act as and a way to compare recipe lists. A Member
 * signs up a fresh user in its constructor; its methods then send queries through that user's
 * client, so the backend applies that user's rights, and wait for the answer. The usual order is
 * createFamily by one Member, join by another, then recipe changes by either. contents() flattens
 * recipe lists into sorted text for comparison.
 */
#pragma once

#include "data/models/recipe.h"
#include "support/app_fixture.h"

#include <nlohmann/json.hpp>
#include <QList>
#include <QStringList>

namespace zestrel::testing {

// Someone signed up with a backend client of their own (requests logged).
struct Member {
    std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
    std::unique_ptr<supabase::SupabaseClient> client;
    QString userId;

    Member(const TestBackend& backend, const QString& name,
           std::unique_ptr<supabase::SupabaseClient> own = {}) {
        // A client passed in was built before this object's log existed, so its requests are not
        // recorded here and log stays empty.
        client = own ? std::move(own) : standaloneClient(backend, log);
        awaitTask(
            client->auth().signUp(uniqueEmail(name), testPassword,
                                  nlohmann::ordered_json{{"display_name", name.toStdString()}}));
        // Relies on the sign-up having opened a session; without one there is no current user to
        // read.
        userId = client->auth().currentUser()->id;
    }

    nlohmann::ordered_json run(const supabase::PostgrestQuery& query) const {
        return awaitTask(query.execute());
    }
    QString createFamily(const QString& name) const {
        return QString::fromStdString(
            run(client->rpc("create_family", {{"family_name", name.toStdString()}}))
                .get<std::string>());
    }
    void join(const Member& owner, const QString& familyId) const {
        // The invite code is read as the owner, because the joining user is not in the family yet.
        const auto family = owner.run(
            owner.client->from("families").select("invite_code").eq("id", familyId).single());
        run(client->rpc("join_family_by_code", {{"code", family.at("invite_code")}}));
    }
    // Inserts a recipe row as the backend stores it and returns its id.
    QString addRecipe(const QString& familyId, const QString& title) const {
        const auto row = run(client->from("recipes")
                                 .insert({{"family_id", familyId.toStdString()},
                                          {"title", title.toStdString()},
                                          {"ingredients", {{{"name", "Mehl"}, {"amount", "1 kg"}}}},
                                          {"steps", {"Backen"}}})
                                 .select("id")
                                 .single());
        return QString::fromStdString(row.at("id").get<std::string>());
    }
    // The row rules may refuse a change without an error: then no row comes back.
    void renameRecipe(const QString& id, const QString& title) const {
        expectOneRow(run(client->from("recipes")
                             .update({{"title", title.toStdString()}})
                             .eq("id", id)
                             .select("id")));
    }
    void deleteRecipe(const QString& id) const {
        // Deleting the same recipe twice throws the second time, as no row is left to come back.
        expectOneRow(run(client->from("recipes").remove().eq("id", id).select("id")));
    }
    static void expectOneRow(const nlohmann::ordered_json& rows) {
        if (!rows.is_array() || rows.size() != 1)
            throw std::runtime_error("the backend changed no row: " + rows.dump());
    }
};

// "id title" per recipe, sorted by id: what two lists must agree on.
inline QStringList contents(const QList<Recipe>& recipes) {
    QStringList out;
    for (const Recipe& recipe : recipes)
        out << recipe.id() + QLatin1Char(' ') + recipe.title();
    // Duplicates are kept, so a recipe listed twice makes the lists differ.
    out.sort();
    return out;
}

} // namespace zestrel::testing

/*
 * Tests sign-up, sign-in and family membership through AuthRepository and FamilyRepository against
 * a running backend, and in one case against canned answers. Tests that need people make their own
 * with stranger() or signedUp(), so the cases share the backend process but neither users nor
 * families. A Person's client writes to that Person's log, which lets a test check both what a
 * repository returns and which requests it sent. Tests that count requests after a sign-up clear
 * the log first, because the setup is logged too.
 */
#include "core/error_text.h"
#include "data/models/format_error.h"
#include "data/repositories/auth_repository.h"
#include "data/repositories/family_repository.h"
#include "supabase/errors.h"
#include "support/app_fixture.h"

#include <nlohmann/json.hpp>
#include <QtTest>
#include <QUrlQuery>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// One person with a backend client of their own.
struct Person {
    std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
    // Set by stranger(); auth() and families() dereference it, so it must not be null when they
    // are called.
    std::unique_ptr<supabase::SupabaseClient> client;
    QString id;

    // A new repository each time, living until the end of the full expression, which is long
    // enough for the awaitTask() call around it.
    AuthRepository auth() const { return AuthRepository(*client); }
    FamilyRepository families() const { return FamilyRepository(*client); }
};

// Answers every request with the same JSON body.
class FixedAnswer : public supabase::HttpClient {
public:
    explicit FixedAnswer(QByteArray body)
        : body_(std::move(body)) {}
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        supabase::HttpResponse response;
        response.status = 200;
        response.headers = {{"content-type", "application/json"}};
        response.body = body_;
        response.request = std::move(request);
        co_return response;
    }

private:
    QByteArray body_;
};

// Keeps the order of the list, so comparing the ids also checks the sorting.
QStringList ids(const QList<FamilyMembership>& memberships) {
    QStringList out;
    for (const auto& m : memberships)
        out << m.familyId();
    return out;
}

// Header names are compared without regard to case, as HTTP defines them. An absent header gives
// an empty value, the same as a header that is there but empty.
QByteArray requestHeader(const supabase::HttpRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Decodes percent-encoding, so the tests can spell filters and column lists plainly. An absent
// parameter gives an empty string; where absence matters, the tests ask hasQueryItem() instead.
QString queryValue(const supabase::HttpRequest& request, const QString& name) {
    return QUrlQuery(request.url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class TestAccountFamilyRepositories : public QObject {
    Q_OBJECT

private slots:
    // If this fails, Qt Test runs none of the test functions, so they can rely on a running
    // backend.
    void initTestCase() { QVERIFY2(backend_.start(), qPrintable(backend_.error())); }

    // No user, no request: a signed-out screen must not hit the backend at all.
    void withoutUserNothingIsSent() {
        Person nobody = stranger();
        QVERIFY(awaitTask(nobody.families().getMyFamilies()).isEmpty());
        QCOMPARE(awaitTask(nobody.families().getMyRole(
                     QUuid::createUuid().toString(QUuid::WithoutBraces))),
                 std::nullopt);
        QCOMPARE(nobody.log->requests.size(), 0);

        // After sign-out the same holds.
        Person p = signedUp("Ausgeloggt");
        awaitTask(p.auth().signOut());
        p.log->requests.clear();
        QVERIFY(awaitTask(p.families().getMyFamilies()).isEmpty());
        QCOMPARE(p.log->requests.size(), 0);
    }

    // The requests as the backend sees them: tables, columns, filters, order, single rows.
    void requestsAsSent() {
        Person owner = signedUp("Anfragen");
        const QString family = awaitTask(owner.families().createFamily("Familie Anfrage"));
        // From here the five awaited calls below land at indexes 0 to 4 in the order they are
        // made.
        owner.log->requests.clear();

        awaitTask(owner.families().getMyFamilies());
        awaitTask(owner.families().getFamily(family));
        awaitTask(owner.families().getFamilyMembers(family));
        awaitTask(owner.families().getMyRole(family));
        // A random user id matches no member, so the request can be examined without changing the
        // family.
        awaitTask(owner.families().removeMember(
            family, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const auto& sent = owner.log->requests;
        QCOMPARE(sent.size(), 5);

        QCOMPARE(sent[0].url.path(), QString("/rest/v1/family_members"));
        QCOMPARE(queryValue(sent[0], "select"), QString("family_id,role,families(name)"));
        QCOMPARE(queryValue(sent[0], "user_id"), "eq." + owner.id);
        QCOMPARE(queryValue(sent[0], "order"), QString("joined_at.desc.nullslast"));

        QCOMPARE(sent[1].url.path(), QString("/rest/v1/families"));
        QCOMPARE(queryValue(sent[1], "select"), QString("*"));
        QCOMPARE(queryValue(sent[1], "id"), "eq." + family);
        // This media type asks PostgREST for a single object instead of an array; zero rows then
        // become an error, which backendFailuresComeThrough relies on for a random family id.
        QCOMPARE(requestHeader(sent[1], "accept"), QByteArray("application/vnd.pgrst.object+json"));

        QCOMPARE(queryValue(sent[2], "select"),
                 QString("user_id,role,joined_at,profiles(display_name)"));
        QCOMPARE(queryValue(sent[2], "family_id"), "eq." + family);
        QCOMPARE(queryValue(sent[2], "order"), QString("joined_at.desc.nullslast"));

        QCOMPARE(queryValue(sent[3], "select"), QString("role"));
        QCOMPARE(queryValue(sent[3], "family_id"), "eq." + family);
        QCOMPARE(queryValue(sent[3], "user_id"), "eq." + owner.id);

        QCOMPARE(sent[4].method, QByteArray("DELETE"));
        QCOMPARE(sent[4].url.path(), QString("/rest/v1/family_members"));
        QVERIFY(!QUrlQuery(sent[4].url).hasQueryItem("select")); // no rows asked back
    }

    // Follows one family from creation to a second member: the founder gets the role owner, the
    // code from getFamily() lets the other person in with the role member, and joining returns the
    // id of the family joined.
    void foundAndJoin() {
        Person owner = signedUp("Gründerin");
        const QString family = awaitTask(owner.families().createFamily("Familie Sonne"));
        const Family founded = awaitTask(owner.families().getFamily(family));
        QCOMPARE(founded.id(), family);
        QCOMPARE(founded.name(), QString("Familie Sonne"));
        QCOMPARE(founded.createdBy(), std::optional<QString>(owner.id));
        QCOMPARE(awaitTask(owner.families().getMyRole(family)), std::optional<QString>("owner"));

        Person member = signedUp("Mitglied");
        QCOMPARE(awaitTask(member.families().joinFamilyByCode(founded.inviteCode())), family);
        QCOMPARE(awaitTask(member.families().getMyRole(family)), std::optional<QString>("member"));
        const auto memberships = awaitTask(member.families().getMyFamilies());
        QCOMPARE(memberships.size(), 1);
        QCOMPARE(memberships[0].familyName(), QString("Familie Sonne"));
        QVERIFY(!memberships[0].isOwner());
    }

    // Failures reach the caller with the backend's own description.
    void backendFailuresComeThrough() {
        Person p = signedUp("Fehler");
        // Stays empty if nothing is thrown, so the check after the catch fails in that case too.
        QString shown;
        try {
            awaitTask(p.families().joinFamilyByCode("NICHTDA1"));
        } catch (const supabase::PostgrestError& e) {
            shown = errorText(e);
        }
        QVERIFY2(shown.startsWith("PostgrestError: Ungültiger Einladungscode"), qPrintable(shown));

        // A family the user cannot see is not found.
        QVERIFY_THROWS_EXCEPTION(
            supabase::PostgrestError,
            awaitTask(p.families().getFamily(QUuid::createUuid().toString(QUuid::WithoutBraces))));

        QString signIn;
        try {
            awaitTask(stranger().auth().signIn(uniqueEmail("niemand"), testPassword));
        } catch (const supabase::AuthError& e) {
            signIn = errorText(e);
        }
        QVERIFY2(signIn.contains("invalid_credentials"), qPrintable(signIn));
    }

    // Valid JSON that is not a string: each row must be refused rather than turned into a family
    // id.
    void procedureResultMustBeText_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("object") << QByteArray(R"({"id":"x"})");
    }
    void procedureResultMustBeText() {
        QFETCH(QByteArray, answer);
        // FixedAnswer takes the place of the network, so the URL is never contacted, and the
        // client needs no initialize() or sign-in for these calls.
        supabase::SupabaseClientOptions options;
        options.httpClient = std::make_shared<FixedAnswer>(answer);
        options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
        supabase::SupabaseClient client(QUrl("http://127.0.0.1:9"), "key", options);
        const FamilyRepository families(client);
        QVERIFY_THROWS_EXCEPTION(FormatError, awaitTask(families.createFamily("X")));
        QVERIFY_THROWS_EXCEPTION(FormatError, awaitTask(families.joinFamilyByCode("ABC")));
    }

    // Memberships and member lists come newest first.
    void newestFirst() {
        Person a = signedUp("Anna");
        Person b = signedUp("Bert");
        Person c = signedUp("Cora");
        QStringList families;
        for (const char* name : {"Erste", "Zweite", "Dritte"}) {
            const QString id = awaitTask(a.families().createFamily(name));
            awaitTask(
                c.families().joinFamilyByCode(awaitTask(a.families().getFamily(id)).inviteCode()));
            // Prepending gives the expected order: after the three rounds the list is Dritte,
            // Zweite, Erste. Cora joins each family before the next is created, so the same order
            // holds for her.
            families.prepend(id);
        }
        QCOMPARE(ids(awaitTask(a.families().getMyFamilies())), families);
        QCOMPARE(ids(awaitTask(c.families().getMyFamilies())), families);

        // The last entry is the oldest family, Erste. Anna created it, Cora joined next and Bert
        // joins now, so newest first reads Bert, Cora, Anna.
        const QString family = families.last();
        awaitTask(
            b.families().joinFamilyByCode(awaitTask(a.families().getFamily(family)).inviteCode()));
        QStringList order;
        for (const auto& member : awaitTask(a.families().getFamilyMembers(family)))
            order << member.displayName().value_or("?");
        QCOMPARE(order, (QStringList{"Bert", "Cora", "Anna"}));
    }

    // Unlike the signed-out case, a request does go out here; its empty result becomes no role
    // instead of an error.
    void roleInForeignFamilyIsNothing() {
        Person owner = signedUp("Fremd");
        const QString family = awaitTask(owner.families().createFamily("Fremde Familie"));
        Person other = signedUp("Andere");
        other.log->requests.clear();
        QCOMPARE(awaitTask(other.families().getMyRole(family)), std::nullopt);
        QCOMPARE(other.log->requests.size(), 1);
    }

    // The second removal finds no row to delete. That must not be an error, since the wanted state
    // already holds.
    void removingTwiceSucceeds() {
        Person owner = signedUp("Chefin");
        Person member = signedUp("Gast");
        const QString family = awaitTask(owner.families().createFamily("Familie Wind"));
        awaitTask(member.families().joinFamilyByCode(
            awaitTask(owner.families().getFamily(family)).inviteCode()));
        QCOMPARE(awaitTask(owner.families().getFamilyMembers(family)).size(), 2);

        awaitTask(owner.families().removeMember(family, member.id));
        awaitTask(owner.families().removeMember(family, member.id));
        const auto members = awaitTask(owner.families().getFamilyMembers(family));
        QCOMPARE(members.size(), 1);
        QCOMPARE(members[0].userId(), owner.id);
        QVERIFY(awaitTask(member.families().getMyFamilies()).isEmpty());
    }

    // The name given at sign-up is sent as metadata only and read back through the profile.
    void displayNameTravelsThroughProfile() {
        Person p = signedUp("Jörg „Küche“ Müller");
        // The first logged request is the sign-up itself. The reference is used before
        // createFamily() adds to the log.
        const auto& signUp = p.log->requests.first();
        QVERIFY(signUp.url.path().endsWith("/auth/v1/signup"));
        const auto body = nlohmann::ordered_json::parse(signUp.body.toStdString());
        // Compares the whole metadata object, so an extra key would fail as well as a damaged
        // umlaut or quotation mark.
        QCOMPARE(body["data"], (nlohmann::ordered_json{{"display_name", "Jörg „Küche“ Müller"}}));

        const QString family = awaitTask(p.families().createFamily("Familie Müller"));
        const auto members = awaitTask(p.families().getFamilyMembers(family));
        QCOMPARE(members.size(), 1);
        QCOMPARE(members[0].displayName(), std::optional<QString>("Jörg „Küche“ Müller"));
        QCOMPARE(members[0].role(), QString("owner"));
    }

private:
    Person stranger() {
        Person p;
        p.client = standaloneClient(backend_, p.log);
        return p;
    }

    // Each call registers a new address, so the same name can be used again. Aborts the whole test
    // program if no session comes back, as the tests need the user id.
    Person signedUp(const QString& name) {
        Person p = stranger();
        awaitTask(p.auth().signUp(uniqueEmail("user"), testPassword, name));
        const auto user = p.client->auth().currentUser();
        if (!user)
            qFatal("sign-up returned no session");
        p.id = user->id;
        return p;
    }

    TestBackend backend_;
};

QTEST_GUILESS_MAIN(TestAccountFamilyRepositories)
#include "tst_account_family_repositories.moc"

// The web import's screen with its real web client against pages served on loopback, on the
// suite's backend: a recipe page opens the form pre-filled with the draft and its photo; a page
// that fails keeps the screen, the address and the import's own German line.
#include "core/providers.h"
#include "data/repositories/family_repository.h"
#include "features/recipes/recipe_draft_extra.h"
#include "features/recipes/recipe_form_screen.h"
#include "features/recipes/recipe_import_screen.h"
#include "shell/app_routes.h"
#include "support/app_fixture.h"
#include "support/page_server.h"
#include "support/solid_png.h"

#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

constexpr int wait = 20000;

} // namespace

class TestRecipeImportScreen : public QObject {
    Q_OBJECT

    AppFixture app_;
    QByteArray photo_ = solidPng({6, 6}, Qt::darkYellow);
    std::unique_ptr<PageServer> server_;
    std::unique_ptr<state::ProviderContainer> container_;
    std::shared_ptr<Router> router_;
    QString family_;

    ScreenContext context() {
        return ScreenContext(*container_, router_.get(), QStringLiteral("/recipe/import"));
    }
    QString pageUrl(const QString& name) const {
        return server_->origin() + QStringLiteral("/pages/") + name;
    }
    qsizetype requestsFor(const QByteArray& target) const {
        const auto requests = server_->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& r) { return r.target == target; });
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        server_ = std::make_unique<PageServer>(QStringLiteral(ZESTREL_IMPORT_PAGES), photo_);
        QVERIFY(server_->listen());
        QVERIFY2(app_.start(), qPrintable(app_.error()));
        app_.signUpFresh(QStringLiteral("Köchin"));
        family_ = awaitTask(FamilyRepository(app_.client()).createFamily("Import"));
        container_ = app_.makeContainer();
        router_ = container_->read(routerProvider);
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/"), wait);
    }
    void init() {
        server_->release();
        router_->go("/");
        router_->push("/recipe/import");
        QCOMPARE(router_->location(), QString("/recipe/import"));
    }
    void cleanupTestCase() {
        router_.reset();
        container_.reset();
        app_.stop();
    }

    // The form opens on top of the import with the draft of the active family; the photo comes
    // along only when its bytes are an image.
    void recipePageOpensTheForm_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("ingredients"); // amount|name
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("photo");
        QTest::newRow("photo is an image")
            << "soup.html" << QStringList{"1kg|Kürbis", "500ml|Brühe", "|Salz"}
            << QStringList{"Kürbis würfeln.", "20 Minuten köcheln."} << true;
        QTest::newRow("photo is an HTML page")
            << "soup-photo-not-an-image.html" << QStringList{"1kg|Kürbis"}
            << QStringList{"Kürbis würfeln."} << false;
    }
    void recipePageOpensTheForm() {
        QFETCH(QString, page);
        QFETCH(QStringList, ingredients);
        QFETCH(QStringList, steps);
        QFETCH(bool, photo);

        RecipeImportScreen screen(context());
        screen.setAddress("  " + pageUrl(page) + " ");
        screen.startImport();
        QVERIFY(screen.busy());
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/recipe/new"), wait);
        QTRY_VERIFY(!screen.busy());
        QCOMPARE(screen.errorText(), QString());
        // Going back from the form finds the import with its address.
        QCOMPARE(router_->depth(), 3);
        QCOMPARE(router_->stack()[1].location, QString("/recipe/import"));

        const Page& top = router_->top();
        const auto* extra = std::any_cast<RecipeDraftExtra>(&top.payload);
        QVERIFY(extra);
        QCOMPARE(extra->draft.familyId(), family_);
        QCOMPARE(extra->photoBytes.has_value(), photo);
        if (photo)
            QCOMPARE(*extra->photoBytes, photo_);

        // The form as its page makes it from the route.
        RecipeFormScreen form(
            ScreenContext(*container_, router_.get(), top.location, top.params, top.payload));
        QVERIFY(!form.isEditing());
        QCOMPARE(form.title(), QString("Kürbissuppe"));
        QStringList rows;
        for (const IngredientRow* row : form.ingredientRows())
            rows << row->amount() + "|" + row->name();
        QCOMPARE(rows, ingredients);
        QStringList texts;
        for (const StepRow* step : form.stepRows())
            texts << step->text();
        QCOMPARE(texts, steps);
        // What will be stored is what the preview shows.
        QCOMPARE(form.photoPreview().isEmpty(), !photo);
        if (photo) {
            QFile preview(form.photoPreview().toLocalFile());
            QVERIFY(preview.open(QIODevice::ReadOnly));
            QCOMPARE(preview.readAll(), photo_);
        }
        if (photo) {
            QCOMPARE(form.servings(), 6);
            QCOMPARE(form.selectedCategories(), QStringList{"Vorspeise"});
        }
    }

    // Nothing is pushed; the address stays for another try, the busy flag goes.
    void failureShowsTheImportsLine_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("error");
        const QString noRecipe = QStringLiteral(
            "Kein Rezept auf dieser Seite gefunden. Nicht alle Webseiten stellen Rezepte in einem "
            "auslesbaren Format bereit.");
        QTest::newRow("broken JSON-LD, no recipe") << pageUrl("broken.html") << noRecipe;
        QTest::newRow("missing page")
            << pageUrl("fehlt.html") << QStringLiteral("Seite konnte nicht geladen werden (404)");
        QTest::newRow("server error") << server_->origin() + "/status/500"
                                      << QStringLiteral("Seite konnte nicht geladen werden (500)");
        QTest::newRow("ftp address")
            << QStringLiteral("ftp://127.0.0.1/rezept.html")
            << QStringLiteral("Seite konnte nicht erreicht werden: Adressen mit „ftp:“ werden "
                              "nicht geladen, nur http und https");
        QTest::newRow("without a scheme")
            << QStringLiteral("www.example.org/rezept") << QStringLiteral("Ungültige URL");
        QTest::newRow("with a fragment")
            << pageUrl("soup.html") + "#zutaten" << QStringLiteral("Ungültige URL");
    }
    void failureShowsTheImportsLine() {
        QFETCH(QString, address);
        QFETCH(QString, error);

        RecipeImportScreen screen(context());
        screen.setAddress(address);
        screen.startImport();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), wait);
        QCOMPARE(screen.errorText(), error);
        QCOMPARE(screen.address(), address);
        QCOMPARE(router_->location(), QString("/recipe/import"));
        QCOMPARE(router_->depth(), 2);
    }

    // The button is disabled while busy, but Enter in the address field still asks: the screen
    // itself starts no second import. A new attempt clears the last failure's line.
    void secondPressWhileImporting() {
        RecipeImportScreen screen(context());
        screen.setAddress(pageUrl("fehlt.html"));
        screen.startImport();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), wait);
        QVERIFY(!screen.errorText().isEmpty());

        server_->hold();
        screen.setAddress(pageUrl("soup.html"));
        const qsizetype before = requestsFor("/pages/soup.html");
        screen.startImport();
        QVERIFY(screen.busy());
        QCOMPARE(screen.errorText(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/pages/soup.html"), before + 1, wait);
        screen.startImport();
        // Time for a second request to reach the server, if one were sent.
        QTest::qWait(200);
        QCOMPARE(requestsFor("/pages/soup.html"), before + 1);

        server_->release();
        QTRY_COMPARE_WITH_TIMEOUT(router_->location(), QString("/recipe/new"), wait);
        QTRY_VERIFY(!screen.busy());
        QCOMPARE(router_->depth(), 3);
        QCOMPARE(requestsFor("/pages/soup.html"), before + 1);
    }
};

QTEST_MAIN(TestRecipeImportScreen)
#include "tst_recipe_import_screen.moc"

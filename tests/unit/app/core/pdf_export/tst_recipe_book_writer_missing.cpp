// The application's code without the writer module beside it (linked into this program, where
// no module lies): a book fails with a message the export can show, and nothing crashes.
#include "core/pdf_export/recipe_book_pdf.h"
#include "recipe_fixtures.h"

#include <QtTest>
#include <stdexcept>

using namespace zestrel;
using namespace zestrel::testing;

class TestRecipeBookWriterMissing : public QObject {
    Q_OBJECT

private slots:
    void bookFailsWithAClearMessageEachTime() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                buildRecipesPdf({bookRecipe("Linsensuppe")});
                QFAIL("a book without its writer module");
            } catch (const std::runtime_error& error) {
                QVERIFY2(QString::fromUtf8(error.what())
                             .startsWith(QStringLiteral("Das PDF-Modul konnte nicht")),
                         error.what());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRecipeBookWriterMissing)
#include "tst_recipe_book_writer_missing.moc"

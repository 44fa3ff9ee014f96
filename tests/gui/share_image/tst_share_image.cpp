/*
 * Tests sharing a recipe as a picture, from the rendered PNG up to the share action with its
 * question and its notices. One shell window serves the whole run, while the output directory and
 * the recording share service are renewed before each test. The tests render a real card in that
 * window, read the PNG back from disk and compare its size and pixels with the expected layout.
 * The share service records its calls, so a test can also show that nothing was shared.
 */
#include "features/share_image/share_recipe_image.h"
#include "shell_window.h"
#include "support/await_task.h"
#include "support/recording_ui_service.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// The default title carries an umlaut, a hyphen and an exclamation mark, and one ingredient has no
// amount. `sharesA1050PixelPng` relies on this title: the file name keeps the umlaut and drops the
// two marks, while the shared text has the title unchanged.
Recipe shareRecipeFixture(QStringList steps, QString title = QStringLiteral("Käse-Spätzle!")) {
    return Recipe({.id = QStringLiteral("r1"),
                   .familyId = QStringLiteral("f1"),
                   .title = std::move(title),
                   .ingredients = {Ingredient("Spätzle", "500 g"), Ingredient("Bergkäse", ""),
                                   Ingredient("Zwiebeln", "2")},
                   .steps = std::move(steps),
                   .categories = {"Hauptgericht"},
                   .servings = 4,
                   .prepTimeMinutes = 30});
}

// One flat colour, so that `photoAddsItsBand` can recognise the photo in the card by a single
// pixel.
QByteArray pngPhoto() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QSize pngSize(const QString& path) {
    return QImageReader(path).size();
}

} // namespace

class TestShareImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sharesA1050PixelPng();
    void stepsOnlyWithTheFlag();
    void photoAddsItsBand();
    void photoKeepsItsShape();
    void undecodablePhotoFailsBeforeAnything();
    void contextGoneStopsQuietly();
    void shareActionAsksForTheSteps();
    void shareActionReportsFailures();

private:
    // The fixed clock makes the file name predictable. It also gives two shares of the same title
    // within a test the same name, so read the first picture before sharing again.
    ShareImageServices imageServices() {
        return {&share_, dir_->path(), [] { return qint64(1718000000000); }};
    }
    QStringList files() const { return QDir(dir_->path()).entryList(QDir::Files); }

    std::unique_ptr<ShellWindow> shell_;
    std::unique_ptr<QTemporaryDir> dir_;
    services::RecordingShare share_;
};

// A failed check here makes Qt Test skip the test functions, which could do nothing without a
// loaded and exposed window.
void TestShareImage::initTestCase() {
    shell_ = std::make_unique<ShellWindow>();
    QVERIFY(shell_->loaded());
    QVERIFY(QTest::qWaitForWindowExposed(shell_->view()));
}

// The old directory is deleted with its files as the new one takes its place. Resetting `share_`
// drops both the recorded calls and a `failure` set by an earlier test.
void TestShareImage::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    share_ = {};
}

void TestShareImage::sharesA1050PixelPng() {
    // Taken before the card exists, as the number of items the window has to return to.
    const int childrenBefore = shell_->view()->contentItem()->childItems().size();
    const auto path =
        awaitTask(shareRecipeAsImage(shell_->view()->rootObject(), shareRecipeFixture({"Kochen."}),
                                     true, std::nullopt, imageServices()));
    QVERIFY(path);
    QCOMPARE(*path, dir_->filePath(QStringLiteral("KäseSpätzle_1718000000000.png")));
    QCOMPARE(files(), QStringList{"KäseSpätzle_1718000000000.png"});
    const QSize size = pngSize(*path);
    QCOMPARE(size.width(), 1050);
    QVERIFY(size.height() > 500);
    QCOMPARE(share_.calls.size(), 1);
    QCOMPARE(share_.calls[0].path, *path);
    QCOMPARE(share_.calls[0].mimeType, QStringLiteral("image/png"));
    QCOMPARE(share_.calls[0].text, QStringLiteral("Rezept: Käse-Spätzle!"));
    // The card is gone from the window again.
    QTRY_COMPARE(shell_->view()->contentItem()->childItems().size(), childrenBefore);
}

// The base height comes from a recipe without steps but with the flag set. Steps without the flag
// must match it exactly; steps with the flag must add more than 100 pixels, which is 40 units at
// the card's 2.5 pixels each.
void TestShareImage::stepsOnlyWithTheFlag() {
    const QStringList steps{"Spätzle kochen.", "Mit Käse schichten.", "Überbacken."};
    const auto height = [this](const Recipe& recipe, bool withSteps) {
        const auto path = awaitTask(shareRecipeAsImage(shell_->view()->rootObject(), recipe,
                                                       withSteps, std::nullopt, imageServices()));
        return pngSize(*path).height();
    };
    const int without = height(shareRecipeFixture({}), true);
    QCOMPARE(height(shareRecipeFixture(steps), false), without);
    QVERIFY(height(shareRecipeFixture(steps), true) > without + 100);
}

void TestShareImage::photoAddsItsBand() {
    const auto plain =
        awaitTask(shareRecipeAsImage(shell_->view()->rootObject(), shareRecipeFixture({}), false,
                                     std::nullopt, imageServices()));
    // Measured before the second share, which has the same title and clock and so the same file
    // name.
    const int plainHeight = pngSize(*plain).height();
    const auto withPhoto = awaitTask(shareRecipeAsImage(
        shell_->view()->rootObject(), shareRecipeFixture({}), false, pngPhoto(), imageServices()));
    // 220 for the band and 16 below it, at 2.5 pixels each.
    QCOMPARE(pngSize(*withPhoto).height() - plainHeight, 590);
    // The band's middle shows the photo (24 of margin above it).
    const QColor middle = QImage(*withPhoto).pixelColor(525, 60 + 275);
    // The point is the card's centre column, 1050 / 2 = 525, and the band's middle row: 24 * 2.5 =
    // 60 of margin plus half of 220 * 2.5 = 550. A difference of 2 per channel is allowed for
    // scaling.
    QVERIFY2(qAbs(middle.red() - 200) <= 2 && qAbs(middle.blue() - 40) <= 2,
             qPrintable(middle.name()));
}

// Scaled to cover the band and cropped, never stretched: a round plate stays round whatever the
// photo's format, and the band ends at the card's margins.
void TestShareImage::photoKeepsItsShape() {
    // The black square is centred, at 500 to 700 by 350 to 550, so cropping at the edges leaves it
    // whole. The band is 930 by 550 pixels, so covering it takes the larger factor, 930 / 1200 =
    // 0.775, and the square becomes about 155 each way. Stretched to fit, it would be about 155 by
    // 122 and fail the comparison.
    QImage photo(1200, 900, QImage::Format_RGB32);
    photo.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&photo);
        painter.fillRect(QRect(500, 350, 200, 200), Qt::black);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    const auto path = awaitTask(shareRecipeAsImage(
        shell_->view()->rootObject(), shareRecipeFixture({}), false, bytes, imageServices()));
    const QImage card(*path);
    // The square's extent through the band's middle row and column, and the band's own.
    const int midX = card.width() / 2;
    const int midY = 60 + 275;
    const auto dark = [&](int x, int y) { return card.pixelColor(x, y).lightness() < 60; };
    const auto light = [&](int x, int y) { return card.pixelColor(x, y).lightness() > 200; };
    // All four edges start in the middle of the square and move out while the next pixel is still
    // dark, so they stop on its last dark pixels. Both extents are thus one less than the pixel
    // count, which cancels out in the comparison.
    int left = midX, right = midX, top = midY, bottom = midY;
    while (dark(left - 1, midY))
        --left;
    while (dark(right + 1, midY))
        ++right;
    while (dark(midX, top - 1))
        --top;
    while (dark(midX, bottom + 1))
        ++bottom;
    QVERIFY2(qAbs((right - left) - (bottom - top)) <= 2,
             qPrintable(QStringLiteral("%1 x %2").arg(right - left).arg(bottom - top)));
    // Walks in from the card's sides to the first light pixel, which works because the photo's
    // ground is white and the card's margin is not light. With a width of 1050 the band covers
    // columns 60 to 989.
    int bandLeft = 0;
    while (!light(bandLeft, midY))
        ++bandLeft;
    int bandRight = card.width() - 1;
    while (!light(bandRight, midY))
        --bandRight;
    QCOMPARE(bandLeft, 60);
    QCOMPARE(bandRight, card.width() - 61);
}

// The bytes begin like a PNG but hold no image. The item count is compared at once, without
// retrying, so no card may be left waiting for removal when the exception arrives.
void TestShareImage::undecodablePhotoFailsBeforeAnything() {
    const int childrenBefore = shell_->view()->contentItem()->childItems().size();
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        awaitTask(shareRecipeAsImage(shell_->view()->rootObject(), shareRecipeFixture({}), false,
                                     QByteArray("\x89PNG kein Bild"), imageServices())));
    QVERIFY(files().isEmpty());
    QVERIFY(share_.calls.isEmpty());
    QCOMPARE(shell_->view()->contentItem()->childItems().size(), childrenBefore);
}

void TestShareImage::contextGoneStopsQuietly() {
    // Every pool thread held, so the photo is still being decoded when the view goes: a decode
    // that is done before the share waits for it would not wait at all.
    QThreadPool* pool = QThreadPool::globalInstance();
    // `held` counts the workers that have started, `release` keeps them blocked until the test
    // lets them go.
    QSemaphore held;
    QSemaphore release;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&] {
            held.release();
            release.acquire();
        });
    // Queued is not enough: the test goes on once every worker is running and blocked, so the
    // decode started below has no free thread.
    QVERIFY(held.tryAcquire(pool->maxThreadCount(), 10000));
    auto* item = new QQuickItem(shell_->view()->contentItem());
    QPointer<QQuickItem> context(item);
    auto task =
        shareRecipeAsImage(context, shareRecipeFixture({}), false, pngPhoto(), imageServices());
    // The order is the point of the test: the share is under way, its context goes, and then the
    // decode may finish. The `QPointer` is null by the time the share resumes, and the result is
    // an empty optional instead of an exception.
    delete item;
    release.release(pool->maxThreadCount());
    QCOMPARE(awaitTask(std::move(task)), std::nullopt);
    QVERIFY(files().isEmpty());
    QVERIFY(share_.calls.isEmpty());
}

void TestShareImage::shareActionAsksForTheSteps() {
    RecordingUiService ui;
    ui.confirmAnswers = {true};
    QStringList photosAsked;
    // The loader is a coroutine lambda, and its captures live in the closure and not in the
    // coroutine's frame. `services` therefore has to outlive the awaited share.
    RecipeShareActionServices services{
        &ui, imageServices(), [&photosAsked](QString photoPath) -> QCoro::Task<QByteArray> {
            photosAsked.append(photoPath);
            co_return pngPhoto();
        }};
    Recipe::Fields fields{.id = "r2", .familyId = "f1", .title = "Brot", .steps = {"Backen."}};
    fields.photoPath = QStringLiteral("f1/brot.jpg");
    awaitTask(shareRecipe(shell_->view()->rootObject(), Recipe(fields), services));

    QCOMPARE(ui.confirmations.size(), 1);
    QCOMPARE(ui.confirmations[0].title, QStringLiteral("Rezept teilen"));
    QCOMPARE(ui.confirmations[0].message,
             QStringLiteral("Sollen neben den Zutaten auch die Arbeitsschritte im Bild stehen?"));
    QCOMPARE(ui.confirmations[0].confirmLabel, QStringLiteral("Mit Arbeitsschritten"));
    QCOMPARE(ui.confirmations[0].cancelLabel, QStringLiteral("Nur Zutaten"));
    QCOMPARE(photosAsked, QStringList{"f1/brot.jpg"});
    QCOMPARE(share_.calls.size(), 1);
    QVERIFY(ui.notices.isEmpty());

    // Without steps nothing is asked.
    awaitTask(shareRecipe(shell_->view()->rootObject(),
                          Recipe({.id = "r3", .familyId = "f1", .title = "Tee"}), services));
    // Still the one confirmation from the first share, while the second share did go through.
    QCOMPARE(ui.confirmations.size(), 1);
    QCOMPARE(share_.calls.size(), 2);
}

void TestShareImage::shareActionReportsFailures() {
    RecordingUiService ui;
    share_.failure = QStringLiteral("Windows hat das Teilen abgelehnt (0x80004005).");
    // The recipe has no photo, so the empty loader is enough and the one notice comes from the
    // share service.
    RecipeShareActionServices services{&ui, imageServices(), {}};
    awaitTask(shareRecipe(shell_->view()->rootObject(),
                          Recipe({.id = "r4", .familyId = "f1", .title = "Tee"}), services));
    QCOMPARE(ui.notices, QStringList{"Teilen fehlgeschlagen: Exception: Windows hat das Teilen "
                                     "abgelehnt (0x80004005)."});

    // A photo that does not decode reads as such.
    share_.failure.clear();
    // Clearing `failure` leaves the photo as the one cause of the next notice, and clearing
    // `calls` lets the last check show that the share service was not reached.
    share_.calls.clear();
    services.loadPhoto = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray("kaputt"); };
    Recipe::Fields fields{.id = "r5", .familyId = "f1", .title = "Suppe"};
    fields.photoPath = QStringLiteral("f1/suppe.jpg");
    awaitTask(shareRecipe(shell_->view()->rootObject(), Recipe(fields), services));
    // Notices add up over both shares, so the new one is at index 1.
    QCOMPARE(ui.notices.size(), 2);
    QVERIFY2(ui.notices[1].startsWith(
                 "Teilen fehlgeschlagen: Exception: Das Foto konnte nicht gelesen werden"),
             qPrintable(ui.notices[1]));
    QVERIFY(share_.calls.isEmpty());
}

// The `.moc` include has to stay at the end of this file: the `Q_OBJECT` class is defined in a
// .cpp, and the generated code needs to see its definition.
QTEST_MAIN(TestShareImage)
#include "tst_share_image.moc"

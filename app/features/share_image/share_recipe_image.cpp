#include "features/share_image/share_recipe_image.h"

#include "core/error_text.h"
#include "core/pdf_export/off_thread.h"
#include "core/pdf_export/replace_file.h"
#include "features/share_image/share_image_file_name.h"

#include <chrono>
#include <memory>
#include <QBuffer>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <stdexcept>

namespace zestrel {

namespace {

using namespace std::chrono_literals;

const QUrl cardUrl(QStringLiteral("qrc:/qt/qml/Zestrel/features/share_image/RecipeShareCard.qml"));
// Laid out and painted, but left of the window where nobody sees it.
constexpr qreal outsideLeft = -10000;
// A window that draws no frame in this time is not going to: rendering then fails.
constexpr auto frameTimeout = 3s;
// Qt's PNG quality is zlib's compression turned round: 80 is level 1.
constexpr int pngQuality = 80;

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Takes the card out of the window, however the rendering ends.
struct CardInWindow {
    QPointer<QQuickItem> item;
    CardInWindow() = default;
    CardInWindow(const CardInWindow&) = delete;
    CardInWindow& operator=(const CardInWindow&) = delete;
    ~CardInWindow() {
        // At once, while its content still exists: later its bindings would read a null card.
        delete item.data();
    }
};

QByteArray encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The card is opaque: without an alpha channel and with light compression the encoding
    // takes a fraction of the time, for a file a little larger.
    const QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    if (!opaque.save(&buffer, "PNG", pngQuality))
        fail(QStringLiteral("Das Bild konnte nicht als PNG gespeichert werden."));
    return png;
}

ConfirmDialog stepsQuestion() {
    return {QStringLiteral("Rezept teilen"),
            QStringLiteral("Sollen neben den Zutaten auch die Arbeitsschritte im Bild stehen?"),
            QStringLiteral("Mit Arbeitsschritten"), QStringLiteral("Nur Zutaten")};
}

} // namespace

QCoro::Task<QImage> renderRecipeShareCard(QPointer<QQuickItem> context,
                                          QPointer<ShareCardContent> content) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    QQuickWindow* window = context ? context->window() : nullptr;
    if (!engine || !window || !content)
        fail(QStringLiteral("Die Ansicht zum Zeichnen des Bildes fehlt."));

    QQmlComponent component(engine, cardUrl);
    CardInWindow card;
    card.item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("content"), QVariant::fromValue(content.data())}}));
    if (!card.item)
        fail(QStringLiteral("Die Karte ließ sich nicht anlegen: ") + component.errorString());
    QQmlEngine::setObjectOwnership(card.item, QQmlEngine::CppOwnership);
    card.item->setParentItem(window->contentItem());
    card.item->setPosition(QPointF(outsideLeft, 0));

    // Drawn once with the window, then a moment for images and text to settle.
    window->update();
    auto drawn = qCoro(window, &QQuickWindow::frameSwapped, frameTimeout);
    if (!co_await std::move(drawn))
        fail(QStringLiteral("Das Fenster zeichnet nicht; das Bild konnte nicht entstehen."));
    auto settled = QCoro::sleepFor(50ms);
    co_await std::move(settled);
    if (!card.item || !context)
        fail(QStringLiteral("Die Ansicht wurde geschlossen."));

    const QSize size(qRound(card.item->width() * ShareCardContent::pixelRatio),
                     qRound(card.item->height() * ShareCardContent::pixelRatio));
    const QSharedPointer<QQuickItemGrabResult> grab = card.item->grabToImage(size);
    if (!grab)
        fail(QStringLiteral("Das Bild konnte nicht gezeichnet werden."));
    auto ready = qCoro(grab.data(), &QQuickItemGrabResult::ready, frameTimeout);
    if (!co_await std::move(ready))
        fail(QStringLiteral("Das Bild wurde nicht fertig gezeichnet."));
    QImage image = grab->image();
    if (image.isNull())
        fail(QStringLiteral("Das Bild konnte nicht gezeichnet werden."));
    co_return image;
}

// Every awaited task is named first: g++ 12 destroys temporaries of a co_await expression twice
// when the awaited task throws.
QCoro::Task<std::optional<QString>> shareRecipeAsImage(QPointer<QQuickItem> context, Recipe recipe,
                                                       bool withSteps,
                                                       std::optional<QByteArray> photo,
                                                       ShareImageServices services) {
    QImage band;
    if (photo) {
        auto decode = [bytes = *photo] { return ShareCardContent::photoBand(bytes); };
        auto decoding = offThread(std::move(decode));
        band = co_await std::move(decoding);
    }
    if (!context)
        co_return std::nullopt;

    ShareCardContent content(recipe, withSteps, band);
    auto rendering = renderRecipeShareCard(context, &content);
    const QImage image = co_await std::move(rendering);

    const qint64 now = services.now ? services.now() : QDateTime::currentMSecsSinceEpoch();
    if (services.directory.isEmpty())
        fail(QStringLiteral("Es gibt kein Verzeichnis für temporäre Dateien."));
    const QString path = QDir(services.directory).filePath(shareImageFileName(recipe.title(), now));
    auto write = [image, path] { replaceFile(path, encodePng(image)); };
    auto writing = offThread(std::move(write));
    co_await std::move(writing);

    const QString text = QStringLiteral("Rezept: ") + recipe.title();
    const QPointer<QWindow> window = context ? context->window() : nullptr;
    auto sharing = services.share->shareFile(path, QStringLiteral("image/png"), text, window);
    co_await std::move(sharing);
    co_return path;
}

QCoro::Task<void> shareRecipe(QPointer<QQuickItem> context, Recipe recipe,
                              RecipeShareActionServices services) {
    UiService& ui = *services.ui;
    bool withSteps = false;
    if (!recipe.steps().isEmpty()) {
        // The UI service answers a dismissal as its cancelling button: "Nur Zutaten".
        auto asking = ui.confirm(stepsQuestion());
        withSteps = co_await std::move(asking);
    }
    if (!context)
        co_return;
    try {
        std::optional<QByteArray> photo;
        if (recipe.photoPath()) {
            auto loading = services.loadPhoto(*recipe.photoPath());
            photo = co_await std::move(loading);
        }
        if (!context)
            co_return;
        auto sharing = shareRecipeAsImage(context, recipe, withSteps, photo, services.image);
        co_await std::move(sharing);
    } catch (const std::exception& error) {
        ui.showNotice(QStringLiteral("Teilen fehlgeschlagen: ") + errorText(error));
    }
}

} // namespace zestrel

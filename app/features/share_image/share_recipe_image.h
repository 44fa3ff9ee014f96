#pragma once

#include "core/ui_service.h"
#include "data/models/recipe.h"
#include "features/share_image/share_card_content.h"
#include "services/share.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace zestrel {

// Lays out RecipeShareCard.qml with `content` in the window of `context` (the calling
// screen's view, from a QML engine that has the Zestrel module), outside the visible area,
// waits until it has been drawn and renders it into an image at ShareCardContent::pixelRatio
// (1050 pixels wide). The card is removed again in every case. Throws std::runtime_error when
// the card cannot be made or rendered.
QCoro::Task<QImage> renderRecipeShareCard(QPointer<QQuickItem> context,
                                          QPointer<ShareCardContent> content);

struct ShareImageServices {
    services::ShareFacility* share = nullptr;
    // Where the image is written: the application's temporary directory.
    QString directory;
    // Milliseconds since 1970 for the file name; the system clock when empty.
    std::function<qint64()> now;
};

// The recipe as a PNG card shared through the system: decodes the photo (before anything is
// shown or written, so a photo that cannot be decoded fails at once), renders the card, writes
// it to services.directory under shareImageFileName() and hands it to the share facility with
// "Rezept: <title>". Returns the file's path once the facility has returned, or nothing
// (without error) when `context` is gone before the card is drawn. Throws the first failure.
// Files written are left where they are.
QCoro::Task<std::optional<QString>> shareRecipeAsImage(QPointer<QQuickItem> context, Recipe recipe,
                                                       bool withSteps,
                                                       std::optional<QByteArray> photo,
                                                       ShareImageServices services);

struct RecipeShareActionServices {
    // The window's notices, taken when the action starts.
    UiService* ui = nullptr;
    ShareImageServices image;
    // The bytes of a recipe photo from the local photo cache (downloading it first if needed).
    std::function<QCoro::Task<QByteArray>(QString photoPath)> loadPhoto;
};

// The share action of the recipe detail screen: asks whether the steps go in when the recipe
// has any ("Rezept teilen"), loads the photo, shares the image of the recipe as loaded; a
// failure becomes the notice "Teilen fehlgeschlagen: <error>". Stops quietly once `context`
// is gone.
QCoro::Task<void> shareRecipe(QPointer<QQuickItem> context, Recipe recipe,
                              RecipeShareActionServices services);

} // namespace zestrel

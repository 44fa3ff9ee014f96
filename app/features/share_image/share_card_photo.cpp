/*
 * Draws the content's photo as one textured scene graph node filling the item. New content only
 * sets a flag and requests a repaint; the next updatePaintNode makes the texture.
 */
#include "features/share_image/share_card_photo.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace zestrel {

ShareCardPhoto::ShareCardPhoto(QQuickItem* parent)
    : QQuickItem(parent) {
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
}

void ShareCardPhoto::setContent(ShareCardContent* content) {
    if (content_ == content)
        return;
    content_ = content;
    imageChanged_ = true;
    update();
    emit contentChanged();
}

QSGNode* ShareCardPhoto::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    Q_UNUSED(data)
    auto* node = static_cast<QSGImageNode*>(old);
    if (!content_ || content_->photo().isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when another replaces it or the node itself goes.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A fresh node has no texture yet, even if the content is unchanged, as after a width of
        // zero.
        imageChanged_ = true;
    }
    if (imageChanged_) {
        node->setTexture(window()->createTextureFromImage(content_->photo(),
                                                          QQuickWindow::TextureHasAlphaChannel));
        imageChanged_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace zestrel

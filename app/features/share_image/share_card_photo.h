#pragma once

#include "features/share_image/share_card_content.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The card's photo band: the prepared image at its full resolution, so that a grab at the
// card's pixel ratio stays sharp (an Image would bring it down to the window's ratio).
class ShareCardPhoto : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        zestrel::ShareCardContent* content READ content WRITE setContent NOTIFY contentChanged)

public:
    explicit ShareCardPhoto(QQuickItem* parent = nullptr);

    ShareCardContent* content() const { return content_; }
    void setContent(ShareCardContent* content);

signals:
    void contentChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QPointer<ShareCardContent> content_;
    bool imageChanged_ = false;
};

} // namespace zestrel

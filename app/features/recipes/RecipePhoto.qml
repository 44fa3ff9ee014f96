import QtQuick
import Zestrel

// A recipe photo from the local photo cache, `size` by `size`: a progress ring while it
// downloads, a placeholder without a photo or when it cannot be had.
Item {
    id: photo

    required property RecipePhotos photos
    property string photoPath
    property real size: 40
    readonly property int status: photos.revision >= 0 ? photos.status(photoPath) : 0

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Rezeptfoto"

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.container
        visible: photo.status !== RecipePhotos.Ready || image.status !== Image.Ready
    }
    Spinner {
        anchors.centerIn: parent
        width: 24
        height: 24
        visible: photo.status === RecipePhotos.Loading
    }
    Text {
        anchors.centerIn: parent
        visible: photo.status === RecipePhotos.NoPhoto || photo.status === RecipePhotos.Failed
                 || image.status === Image.Error
        text: photo.status === RecipePhotos.NoPhoto ? "▨" : "⊠"
        color: Theme.textOnSurfaceVariant
        font.pixelSize: photo.size / 2
    }
    Image {
        id: image
        anchors.fill: parent
        visible: status === Image.Ready
        source: photo.status === RecipePhotos.Ready ? photo.photos.fileUrl(photo.photoPath) : ""
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: photo.size * 2
        sourceSize.height: photo.size * 2
    }
}

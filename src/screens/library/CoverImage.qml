import QtQuick
import Korvel.Utils
import Korvel.Library

// A cover from the bucket, fitted whole into the item (or cropped to fill it), without
// fade-in; for an item without one, the cover the app draws from its title, author and
// type; the fallback cover when it cannot be had.
Image {
    property string coverKey
    property string title
    property string author
    property string itemType
    source: Covers.source(coverKey, Covers.revision, title, author, itemType)
    sourceSize.width: 300
    sourceSize.height: 440
    fillMode: Image.PreserveAspectFit
    cache: false
    smooth: true
    mipmap: true
}

import QtQuick
import Korvel.Utils
import Korvel.Library

// A cover from the bucket, fitted whole into the item (or cropped to fill it), without
// fade-in; for an item without one, the cover the app draws from its title, author and
// type; the fallback cover when it cannot be had. Decoded at the largest size covers are
// shown at (150 × 220) in this screen's pixels, not at the file's size.
Image {
    property string coverKey
    property string title
    property string author
    property string itemType
    source: Covers.source(coverKey, Covers.revision, title, author, itemType)
    sourceSize.width: 150 * Screen.devicePixelRatio
    sourceSize.height: 220 * Screen.devicePixelRatio
    fillMode: Image.PreserveAspectFit
    cache: false
    smooth: true
    mipmap: true
}

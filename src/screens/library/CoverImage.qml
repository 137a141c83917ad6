import QtQuick
import Korvel.Utils
import Korvel.Library

// A cover from the bucket, fitted whole into the item (or cropped to fill it), without
// fade-in; the fallback cover when the book has none or it cannot be had.
Image {
    property string coverKey
    source: Covers.source(coverKey, Covers.revision)
    sourceSize.width: 300
    sourceSize.height: 440
    fillMode: Image.PreserveAspectFit
    cache: false
    smooth: true
    mipmap: true
}

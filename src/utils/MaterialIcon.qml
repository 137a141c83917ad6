import QtQuick

// One glyph of the Material Icons font, by its ligature name ("menu_book").
Text {
    property string name
    property real size: 24

    FontLoader {
        id: iconFont
        source: "qrc:/korvel/fonts/MaterialIcons-Regular.ttf"
    }

    text: name
    font.family: iconFont.name
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}

import QtQuick
import QtQuick.Controls

// A label for text that comes from outside the app (titles, authors, publishers, chapter
// and contents titles, highlight texts, file names, messages that carry them): always
// plain text, so markup in it is shown as written and never loads an image or restyles
// the window.
Label {
    textFormat: Text.PlainText
}

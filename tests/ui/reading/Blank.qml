import QtQuick
import QtQuick.Controls

// What lies under a reading screen (the detail page, in the app).
Page {
    objectName: "underneath"
}

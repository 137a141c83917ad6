// The QML modules are static libraries: each executable that loads QML imports them.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Korvel_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_AuthPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_ListeningPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_ReadingPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_DocumentPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvel_HighlightsPlugin)

#pragma once

#include "media_controls.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class MediaPlayer;

// The player over MPRIS (org.mpris.MediaPlayer2 and its Player interface on the session
// bus), so media keys and desktop panels show and control it: title, author, cover,
// length, position, play/pause and seek. Each instance has a bus connection of its own
// and the name "org.mpris.MediaPlayer2.korvel", or ".korvel.instance<pid>_<n>" when that
// is taken. Nothing waits for the bus: the connection is made on a thread of its own,
// the names are asked for without waiting (published() once one is held), and closing
// drops the connection, with which the bus releases the name.
class MprisControls : public QObject, public MediaControls
{
    Q_OBJECT

public:
    // Nullptr where the session bus is switched off ("disabled:"); otherwise the controls,
    // published as soon as the bus has answered.
    static std::unique_ptr<MediaControls> create(MediaPlayer *player);
    ~MprisControls() override;

    MediaPlayer *player() const;
    QString serviceName() const { return m_serviceName; }

    QString playbackStatus() const;
    QVariantMap metadata() const;

signals:
    void seekedTo(qlonglong positionMicros);
    // A name is held: desktop panels can find the player.
    void published(const QString &serviceName);

private:
    MprisControls(MediaPlayer *player, QString connectionName);
    void publish();
    void connected(bool connected);
    void requestName(QStringList names);
    void propertiesChanged(const QString &interface, const QVariantMap &changed);

    QPointer<MediaPlayer> m_player;
    QString m_connectionName;
    QString m_serviceName;
};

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
// is taken.
class MprisControls : public QObject, public MediaControls
{
    Q_OBJECT

public:
    // Nullptr without a session bus.
    static std::unique_ptr<MediaControls> create(MediaPlayer *player);
    ~MprisControls() override;

    MediaPlayer *player() const;
    QString serviceName() const { return m_serviceName; }

    QString playbackStatus() const;
    QVariantMap metadata() const;

signals:
    void seekedTo(qlonglong positionMicros);

private:
    MprisControls(MediaPlayer *player, QString connectionName);
    bool publish();
    void propertiesChanged(const QString &interface, const QVariantMap &changed);

    QPointer<MediaPlayer> m_player;
    QString m_connectionName;
    QString m_serviceName;
};

/*
 * Declares the D-Bus face of MprisControls as two adaptors. Qt exports their properties, slots and
 * signals under the interface named in the class info, so the names and signatures here are what
 * bus clients see, and renaming one changes the protocol. Fixed capabilities come from constant
 * getters; the rest is read live through the controls. The properties have no notify signals,
 * because the controls send PropertiesChanged themselves.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class MprisControls;

// org.mpris.MediaPlayer2: the application. It cannot be raised or quit from outside.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    // The controls become the QObject parent, which is how Qt finds the adaptor and what deletes
    // it.
    explicit MprisRootAdaptor(MprisControls *controls);

    bool no() const { return false; }
    QString identity() const;
    QStringList none() const { return {}; }

public slots:
    // The interface requires the method, so it exists and does nothing, in line with CanRaise
    // being false.
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the one book being played. Positions are microseconds.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ hasSource)
    Q_PROPERTY(bool CanPause READ hasSource)
    Q_PROPERTY(bool CanSeek READ hasSource)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerAdaptor(MprisControls *controls);

    QString playbackStatus() const;
    double rate() const;
    void setRate(double rate);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    // Also the lower bound setRate() clamps to, so the advertised and the accepted range stay the
    // same.
    double minimumRate() const { return 0.5; }
    double maximumRate() const { return 2.0; }
    bool no() const { return false; }
    bool yes() const { return true; }
    bool hasSource() const;

public slots:
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &) {}

signals:
    // The new absolute position in microseconds after a jump; clients rely on it because no
    // PropertiesChanged is sent for Position.
    void Seeked(qlonglong Position);

private:
    // Not owned: it is the parent.
    MprisControls *m_controls;
};

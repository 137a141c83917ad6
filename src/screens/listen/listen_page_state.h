#pragma once

#include "listen_services.h"
#include "models/book.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class MediaControls;
class MediaPlayer;

// The audiobook player screen's state: one player for this book only, released with the
// screen. Opening it loads the audio (the cached file, or the bucket object streamed with
// fresh signatures) at initialPosition() and plays; the listening position is written
// as the book's bookmark at most every 5 seconds while playing, and at once when playback
// pauses, when the screen closes and when the app quits. Load failures are logged
// ("Error loading audio source: "), later player errors too ("A stream error occurred: "),
// and shown (failure()) with "Retry", which loads the book again where it stopped; a
// failed stream never writes a bookmark.
class ListenPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant book READ bookValue WRITE setBook NOTIFY bookChanged)
    Q_PROPERTY(QVariant startPosition READ startPosition WRITE setStartPosition NOTIFY bookChanged)
    Q_PROPERTY(QString title READ title NOTIFY bookChanged)
    Q_PROPERTY(QString author READ author NOTIFY bookChanged)
    Q_PROPERTY(bool hasTranscript READ hasTranscript NOTIFY bookChanged)
    Q_PROPERTY(bool showTranscript READ showTranscript NOTIFY showTranscriptChanged)
    Q_PROPERTY(QUrl coverUrl READ coverUrl NOTIFY coverUrlChanged)
    Q_PROPERTY(MediaPlayer *player READ player CONSTANT)
    Q_PROPERTY(TransportButton transportButton READ transportButton NOTIFY transportButtonChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedTextChanged)
    Q_PROPERTY(bool keyboardShortcuts READ keyboardShortcuts CONSTANT)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    // What the play/pause place shows.
    enum class TransportButton { Progress, Play, Replay, Pause };
    Q_ENUM(TransportButton)

    explicit ListenPageState(QObject *parent = nullptr);
    ListenPageState(ListenServices services, QObject *parent = nullptr);
    ~ListenPageState() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Sends the screen view and starts loading and playing (once; QML does it when the
    // page is complete).
    void start();

    QVariant bookValue() const { return QVariant::fromValue(m_book); }
    const Book &book() const { return m_book; }
    void setBook(const QVariant &book);
    // Whole milliseconds to start from instead of the bookmark; undefined or null: none.
    QVariant startPosition() const { return m_startPosition; }
    void setStartPosition(const QVariant &position);
    QString title() const { return m_book.title; }
    QString author() const { return m_book.author; }
    bool hasTranscript() const { return m_book.transcriptFileKey.has_value(); }
    bool showTranscript() const { return m_showTranscript; }
    QUrl coverUrl() const { return m_coverUrl; }
    MediaPlayer *player() const { return m_player; }
    TransportButton transportButton() const;
    QString speedText() const;
    bool keyboardShortcuts() const;
    // Why the book cannot play now; empty while it can.
    QString failure() const { return m_failure; }

    // The start position less 3 s, else the bookmark's less 3 s, else none.
    std::optional<qint64> initialPosition() const;
    // The library's bookmark of the book as it stands now (it moves while the book plays,
    // so the copy of the book the screen was opened with can be behind it), else the
    // book's own.
    std::optional<Bookmark> currentBookmark() const;
    // Every position sample: writes the bookmark when more than 4 whole seconds passed
    // since the last write (or since the screen opened).
    void positionEventHandler(qint64 positionMs);

    Q_INVOKABLE void back30();
    Q_INVOKABLE void forward30();
    Q_INVOKABLE void transportPressed();
    Q_INVOKABLE void playPause();
    // The keyboard's left and right: 10 seconds back or on.
    Q_INVOKABLE void skipBack();
    Q_INVOKABLE void skipForward();
    // One step of 0.1 slower (negative) or faster, within the speed dialog's 0.5x to 2.0x.
    Q_INVOKABLE void changeSpeed(int steps);
    Q_INVOKABLE void seekTo(qint64 positionMs);
    Q_INVOKABLE void toggleTranscript();
    // Loads the book again after a failure, at the position it had reached.
    Q_INVOKABLE void retry();
    Q_INVOKABLE QString oneDecimal(double value) const;

signals:
    void bookChanged();
    void showTranscriptChanged();
    void coverUrlChanged();
    void transportButtonChanged();
    void speedTextChanged();
    void failureChanged();
    // The player's position samples, passed on (the transcript follows them).
    void positionSampled(qint64 positionMs);

private:
    QCoro::Task<> init(std::optional<qint64> startMs);
    void setFailure(const QString &failure);
    // Writes the player's position as the bookmark now, unless it is already written.
    void writeBookmarkNow();
    void writeBookmark(qint64 positionMs);

    ListenServices m_services;
    Book m_book;
    QVariant m_startPosition;
    MediaPlayer *m_player;
    // The speed the keys last asked for, until the player reports it: quick steps go on
    // from it rather than from the speed mpv reported before.
    std::optional<double> m_askedSpeed;
    std::unique_ptr<MediaControls> m_mediaControls;
    QDateTime m_lastBookmarkUpdate;
    qint64 m_lastWrittenPosition = -1;
    QString m_failure;
    QUrl m_coverUrl;
    bool m_showTranscript = false;
    bool m_started = false;
};

#pragma once

#include "core/keep_awake.h"
#include "models/book.h"
#include "models/word_segment.h"
#include "screens/listen/listen_services.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TranscriptLines;

// The transcript view's state: reads the book's transcript file once (through the content
// cache), marks the word being spoken and keeps it in view while following playback,
// shows the book's highlights as coloured runs (re-marked on every change of the
// highlights, without reading the file again), and turns a selection into a new
// highlight or removes the highlight under it.
//
// The screen stays awake while the transcript is shown.
//
// Before the file is read, the bucket is asked how the transcript stands: while it is
// being made the view says so (with the share done) and asks again now and then, each wait
// longer than the last, and after every reload of the library; one that failed says why;
// one made by speech recognition carries a note that it may contain mistakes. A reload
// also reads the file again when it was made anew meanwhile.
//
// Following starts on. A press on the text, or a scroll the user starts once the first
// automatic scroll has happened (scrollWatch), turns it off; only followTranscript()
// turns it on again.
class TranscriptState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant book READ bookValue WRITE setBook NOTIFY bookChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(bool retryable READ retryable NOTIFY statusChanged)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY statusChanged)
    Q_PROPERTY(QString note READ note NOTIFY statusChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_PROPERTY(TranscriptLines *lines READ lines CONSTANT)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString menuAction READ menuAction NOTIFY selectionChanged)
    // The word being spoken, for screen readers; empty before the first one.
    Q_PROPERTY(QString currentWord READ currentWord NOTIFY currentWordChanged)

public:
    // Failed: the file is not a transcript (its error display); Unavailable: it could not
    // be fetched or read, could not be made, or the book has none (a message, with Retry
    // where that helps); Pending: it is being made.
    enum class Status { Loading, Ready, Failed, Unavailable, Pending };
    Q_ENUM(Status)

    explicit TranscriptState(QObject *parent = nullptr);
    TranscriptState(ListenServices services, QObject *parent = nullptr);
    ~TranscriptState() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Reads the transcript (once; QML does it when the view is complete).
    void start();

    QVariant bookValue() const { return QVariant::fromValue(m_book); }
    void setBook(const QVariant &book);
    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    bool retryable() const { return m_retryable; }
    // "Making transcript…", with the share done once the job has begun.
    QString pendingText() const;
    int progress() const { return m_progress; }
    // Above a machine-made transcript; empty otherwise.
    QString note() const;
    bool machineMade() const { return m_machineMade; }
    // How long until the bucket is asked again while the transcript is being made (0: not
    // waiting).
    int recheckInterval() const { return m_recheck.isActive() ? m_recheck.interval() : 0; }
    // Asks the bucket again now (the library was reloaded).
    void recheck();
    // What the view says of a transcript that could not be made, by the bucket's error code.
    static QString failureText(const QString &errorCode, const QString &language);
    // Reads the transcript again after it could not be fetched or read.
    Q_INVOKABLE void retry();
    bool following() const { return m_following; }
    bool scrollWatch() const { return m_scrollWatch; }
    TranscriptLines *lines() const { return m_lines; }
    const TranscriptWords &words() const { return m_words; }
    int currentSegment() const { return m_current; }
    QString currentWord() const { return m_current >= 0 ? m_words.at(m_current).word.trimmed() : QString(); }

    // Following playback.
    Q_INVOKABLE void positionEventHandler(qint64 positionMs);
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void scrollStarted();
    Q_INVOKABLE void followTranscript();

    // Selection, from positions within a row of the shown text.
    Q_INVOKABLE void beginSelection(int row, int position);
    Q_INVOKABLE void extendSelection(int row, int position);
    Q_INVOKABLE void selectWordAt(int row, int position);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void copySelection() const;
    bool hasSelection() const { return m_selectionStart != m_selectionEnd; }
    QString selectedText() const;
    // The segment at a shown-text offset (the anchor taken out), or -1.
    int getSelectionSegment(qint64 shownOffset) const;
    // "Highlight", "Remove Highlight", or empty when the selection offers neither.
    QString menuAction() const;
    Q_INVOKABLE void triggerMenuAction();

    QCoro::Task<> addHighlight(int firstSegment, int lastSegment);
    QCoro::Task<> removeHighlight(QString position);

signals:
    void bookChanged();
    void statusChanged();
    void currentWordChanged();
    void followingChanged();
    void selectionChanged();
    // The view scrolls at once so that this position of the row is in its vertical middle.
    void scrollToAnchor(int row, int position);

private:
    QCoro::Task<> load();
    void pending(int progress);
    void stopRechecks();
    void fail(const QString &text);
    void unavailable(const QString &text, bool retryable);
    void refreshHighlights();
    void refreshColour();
    void setFollowing(bool following);
    void scrollToAnchorNow();
    void setSelection(qint64 anchor, qint64 focus);
    qint64 textOffsetAt(int row, int position) const;

    ListenServices m_services;
    KeepAwake m_keepAwake;
    Book m_book;
    bool m_started = false;
    Status m_status = Status::Loading;
    QString m_errorText;
    bool m_retryable = false;
    bool m_fileRead = false;
    quint64 m_loadSerial = 0;
    int m_progress = -1;
    bool m_machineMade = false;
    QByteArray m_etag; // of the transcript read, when the bucket said
    QTimer m_recheck;
    int m_nextRecheckMs = 0;
    TranscriptWords m_words;
    TranscriptLines *m_lines;
    int m_current = -1;
    bool m_following = true;
    bool m_scrollWatch = false;
    qint64 m_selectionAnchor = 0; // where the selection began, transcript text offsets
    qint64 m_selectionStart = 0;
    qint64 m_selectionEnd = 0;
};

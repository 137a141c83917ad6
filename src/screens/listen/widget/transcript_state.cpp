/*
 * Loads a book's transcript and drives what the view shows of it: status, spoken word, highlights
 * and selection. load() asks how the transcript stands, fetches and parses the file, then hands
 * over to refreshHighlights(), which is what sets Ready. m_fileRead gates everything that needs
 * parsed words, and m_loadSerial lets the newest load win over those still waiting. Playback
 * enters through positionEventHandler(), which moves m_current and, while following, asks the view
 * to scroll. Selections are kept as transcript text offsets, which triggerMenuAction() turns into
 * segment indexes for adding or removing a highlight.
 */
#include "transcript_state.h"

#include "core/clock.h"
#include "core/fire_and_forget.h"
#include "models/highlight.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "service/audio/audio_logging.h"
#include "transcript_lines.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

namespace {
// Half-transparent yellow, or red on e-paper.
const QColor kHighlight(0xFF, 0xEB, 0x3B, 128);
const QColor kEInkHighlight(0xF4, 0x43, 0x36, 128);
} // namespace

TranscriptState::TranscriptState(QObject *parent) : TranscriptState(ListenServices::current(), parent) {}

// The three providers may each be null; their signals are then not connected and the later code
// does without them. m_lines is a child of this object, so Qt deletes it along with its parent.
TranscriptState::TranscriptState(ListenServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_lines(new TranscriptLines(this))
{
    if (m_services.highlights)
        connect(m_services.highlights, &HighlightProvider::changed, this, &TranscriptState::refreshHighlights);
    if (m_services.settings)
        connect(m_services.settings, &SettingsProvider::changed, this, &TranscriptState::refreshColour);
    if (m_services.books)
        connect(m_services.books, &BookProvider::reloaded, this, &TranscriptState::recheck);
    refreshColour();
    // Single shot, because each pending() answer starts the next wait itself. No new question is
    // asked by the timer while the previous one is still unanswered.
    m_recheck.setSingleShot(true);
    m_nextRecheckMs = m_services.transcriptRecheckMs;
    connect(&m_recheck, &QTimer::timeout, this, [this] { fireAndForget(load(), "transcript"); });
}

TranscriptState::~TranscriptState() = default;

// Only stores the book: load() reads m_book when it runs, so the property has to be set before
// componentComplete() calls start(). A value that is not a Book leaves the old one in place.
void TranscriptState::setBook(const QVariant &book)
{
    if (!book.canConvert<Book>())
        return;
    m_book = book.value<Book>();
    emit bookChanged();
}

void TranscriptState::start()
{
    if (m_started)
        return;
    // Also opens the way for recheck(), which ignores library reloads until the first load has
    // been started.
    m_started = true;
    fireAndForget(load(), "transcript");
}

// A coroutine that may outlive this object or be overtaken while it waits. After each co_await,
// self and the serial are tested before any member is touched; the test of self comes first
// because reading m_loadSerial needs a living object.
QCoro::Task<> TranscriptState::load()
{
    QPointer<TranscriptState> self(this);
    const quint64 serial = ++m_loadSerial; // a later load overtakes this one
    if (!m_book.transcriptFileKey) {
        qCWarning(lcPlayer) << "No transcript available.";
        unavailable(QStringLiteral("This audiobook has no transcript."), false);
        co_return;
    }
    const QString key = *m_book.transcriptFileKey;
    bool machineMade = false;
    QByteArray etag;
    if (const auto statusOf = m_services.transcriptStatus) {
        const TranscriptStatus status = co_await statusOf(key);
        if (!self || serial != m_loadSerial)
            co_return;
        switch (status.state) {
        case TranscriptStatus::State::Pending:
            pending(status.progress);
            co_return;
        case TranscriptStatus::State::Failed:
            stopRechecks();
            qCWarning(lcPlayer).noquote() << "The transcript could not be made:" << status.errorCode;
            unavailable(failureText(status.errorCode, status.language), false);
            co_return;
        case TranscriptStatus::State::None:
            stopRechecks();
            unavailable(QStringLiteral("This audiobook has no transcript."), false);
            co_return;
        case TranscriptStatus::State::Ready:
            // Reached on a recheck of a transcript already on show. An empty etag proves nothing,
            // so the file is then read again even if it may be the same.
            if (m_fileRead && !status.etag.isEmpty() && status.etag == m_etag && m_status == Status::Ready)
                co_return; // the one shown
            machineMade = status.machineMade();
            etag = status.etag;
            break;
        case TranscriptStatus::State::Unknown:
            if (m_fileRead && m_status == Status::Ready)
                co_return; // keeps what is shown
            break; // the cache may still have it
        }
    }
    // From here the file itself decides the outcome, so the timer is stopped and the wait goes
    // back to its first length for any later pending() run.
    stopRechecks();
    // A local copy lives in the coroutine's frame, so the callable stays valid even if this object
    // is destroyed during the wait.
    const auto getFile = m_services.getFile;
    QString path;
    QString failure;
    try {
        path = co_await getFile(key);
    } catch (const std::exception &e) {
        // Only noted here; it is reported after the check below, since the object may be gone by
        // the time the exception arrives.
        failure = QString::fromUtf8(e.what());
    }
    if (!self || serial != m_loadSerial)
        co_return;
    if (!failure.isEmpty()) {
        qCWarning(lcPlayer).noquote() << "The transcript could not be fetched:" << failure;
        unavailable(QStringLiteral("The transcript could not be downloaded: ") + failure, true);
        co_return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlayer) << "The transcript could not be read:" << file.errorString();
        unavailable(QStringLiteral("The transcript could not be read: ") + file.errorString(), true);
        co_return;
    }
    QString text = QString::fromUtf8(file.readAll());
    // A leading byte order mark would otherwise count as a character of the text given to the
    // parser.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    try {
        m_words = TranscriptWords::parse(text);
    } catch (const TranscriptFormatError &e) {
        // If parsing throws, m_words keeps its earlier content. Clearing the flag keeps positions
        // and highlight changes from acting on those old words.
        m_fileRead = false;
        fail(e.text());
        co_return;
    }
    m_fileRead = true;
    m_etag = etag;
    m_machineMade = machineMade;
    // The old index belongs to the previous word list, so it is dropped before the lines are reset
    // and before currentWord is read again through the signal.
    m_current = -1;
    m_lines->reset(&m_words);
    emit currentWordChanged();
    if (m_status != Status::Loading) {
        m_status = Status::Loading; // Ready again once the highlights are marked
        emit statusChanged();
    }
    refreshHighlights();
}

// Each call waits twice as long as the one before, up to the maximum. With a first wait of 5000 ms
// and a maximum of 30000 ms, the waits are 5000, 10000, 20000, 30000 and then 30000 again. The
// inner max keeps the next wait at 1 ms or more if the maximum is zero or negative.
void TranscriptState::pending(int progress)
{
    m_fileRead = false;
    m_progress = progress;
    m_status = Status::Pending;
    m_errorText.clear();
    emit statusChanged();
    m_recheck.start(m_nextRecheckMs);
    m_nextRecheckMs = std::min(m_nextRecheckMs * 2, std::max(m_services.transcriptRecheckMaxMs, 1));
}

void TranscriptState::stopRechecks()
{
    m_recheck.stop();
    m_nextRecheckMs = m_services.transcriptRecheckMs;
    m_progress = -1;
}

void TranscriptState::recheck()
{
    // Loading covers both a load under way and a read file waiting for its highlights; neither
    // needs a second load.
    if (!m_started || m_status == Status::Loading)
        return;
    if (m_status == Status::Ready && !m_services.transcriptStatus)
        return; // nothing could tell whether it changed
    stopRechecks();
    fireAndForget(load(), "transcript");
}

// A progress of 0 or -1 shows the plain text, while 40 adds " 40%".
QString TranscriptState::pendingText() const
{
    const QString making = QStringLiteral("Making transcript\u2026");
    return m_progress > 0 ? making + QStringLiteral(" %1%").arg(m_progress) : making;
}

QString TranscriptState::note() const
{
    return m_machineMade && m_status == Status::Ready
        ? QStringLiteral("Transcript made automatically; it may contain mistakes")
        : QString();
}

QString TranscriptState::failureText(const QString &errorCode, const QString &language)
{
    if (errorCode == QLatin1String("unsupported-language")) {
        // QLocale falls back to the C locale for a code it does not know, and the trimmed code
        // itself is then shown. So "de" reads as German, an unknown code appears as given, and an
        // empty one becomes "another language".
        const QLocale locale(language.trimmed());
        const QString name = locale.language() == QLocale::C || language.trimmed().isEmpty()
                                 ? language.trimmed()
                                 : QLocale::languageToString(locale.language());
        return QStringLiteral("No transcript: Korvel can make transcripts for English only; this book is in %1.")
            .arg(name.isEmpty() ? QStringLiteral("another language") : name);
    }
    QString reason;
    if (errorCode == QLatin1String("unreadable-audio"))
        reason = QStringLiteral("the audio could not be read");
    else if (errorCode == QLatin1String("unreadable-text"))
        reason = QStringLiteral("the book's text could not be read");
    else if (errorCode == QLatin1String("no-speech"))
        reason = QStringLiteral("no speech was heard in the audio");
    else
        reason = QStringLiteral("something went wrong while making it");
    return QStringLiteral("The transcript could not be made: %1.").arg(reason);
}

// Clearing m_fileRead makes positions and highlight changes do nothing until a later load
// succeeds. With retryable false, retry() does nothing either, which suits answers that asking
// again at once would not change.
void TranscriptState::unavailable(const QString &text, bool retryable)
{
    m_fileRead = false;
    m_status = Status::Unavailable;
    m_errorText = text;
    m_retryable = retryable;
    emit statusChanged();
}

void TranscriptState::retry()
{
    if (m_status != Status::Unavailable || !m_retryable)
        return;
    // Leaving Unavailable before the load starts means a second press on Retry falls out at the
    // check above.
    m_status = Status::Loading;
    m_errorText.clear();
    emit statusChanged();
    fireAndForget(load(), "transcript");
}

void TranscriptState::fail(const QString &text)
{
    qCWarning(lcPlayer).noquote() << "The transcript cannot be shown:" << text;
    m_status = Status::Failed;
    m_errorText = text;
    emit statusChanged();
}

// Runs at the end of load() and on each change of the highlights, whichever comes last. If the
// file is read before the highlights are loaded, the status stays Loading until the provider's
// changed signal brings it back here. Without a provider the list is empty and the transcript
// still becomes Ready.
void TranscriptState::refreshHighlights()
{
    if (!m_fileRead)
        return;
    QList<std::shared_ptr<Highlight>> highlights;
    if (m_services.highlights) {
        if (!m_services.highlights->isLoaded())
            return; // shown once the highlights have loaded
        highlights = m_services.highlights->getHighlights(m_book.fileName);
    }
    m_lines->wordsChanged(m_words.applyHighlights(highlights));
    if (m_status != Status::Ready) {
        m_status = Status::Ready;
        emit statusChanged();
    }
    emit selectionChanged(); // what the menu offers may have changed
}

void TranscriptState::refreshColour()
{
    const bool eInk = m_services.settings && m_services.settings->eInkMode();
    m_lines->setHighlightColor(eInk ? kEInkHighlight : kHighlight);
}

// A position that matches no segment leaves the last word marked. With following off the mark
// still moves, but no scroll is asked for.
void TranscriptState::positionEventHandler(qint64 positionMs)
{
    if (!m_fileRead)
        return;
    const int segment = m_words.getSegmentByDuration(positionMs);
    if (segment < 0)
        return;
    // Compares text ranges, not indexes: two segments over the same stretch of text count as one
    // word, so no repeated scroll or signal follows.
    if (m_current >= 0 && m_words.at(segment).startOffset == m_words.at(m_current).startOffset &&
        m_words.at(segment).endOffset == m_words.at(m_current).endOffset)
        return;
    m_current = segment;
    // Must come before the scroll, which asks m_lines for the row and the anchor position of the
    // current word.
    m_lines->setCurrent(m_current, m_following);
    emit currentWordChanged();
    if (m_following)
        scrollToAnchorNow();
}

// The watch is off while the signal is handled, so a scroll the view starts in its handler is not
// taken by scrollStarted() for the user's and does not end following.
void TranscriptState::scrollToAnchorNow()
{
    m_scrollWatch = false;
    emit scrollToAnchor(m_lines->rowOfSegment(m_current), m_lines->anchorPositionInRow());
    m_scrollWatch = true;
}

void TranscriptState::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    m_lines->setCurrent(m_current, m_following);
    emit followingChanged();
}

void TranscriptState::pointerPressed()
{
    setFollowing(false);
}

void TranscriptState::scrollStarted()
{
    if (m_scrollWatch)
        setFollowing(false);
}

void TranscriptState::followTranscript()
{
    setFollowing(true);
    m_scrollWatch = false;
    if (m_current >= 0)
        scrollToAnchorNow();
    // Set even when no word is current yet, so from here on a scroll by the user can turn
    // following off again.
    m_scrollWatch = true;
}

// Turns a place in a shown row into a transcript offset. A row starting at shown offset 120 with
// position 5 asks m_lines about 125, and the answer is held between 0 and the text's length. A row
// out of range gives 0.
qint64 TranscriptState::textOffsetAt(int row, int position) const
{
    if (row < 0 || row >= m_lines->rowCount())
        return 0;
    const qint64 offset = m_lines->textOffset(m_lines->shownStart(row) + position);
    return std::clamp<qint64>(offset, 0, m_words.text().size());
}

// Starts as an empty selection at the anchor; extendSelection() keeps that anchor and moves only
// the other end.
void TranscriptState::beginSelection(int row, int position)
{
    m_selectionAnchor = textOffsetAt(row, position);
    setSelection(m_selectionAnchor, m_selectionAnchor);
}

void TranscriptState::extendSelection(int row, int position)
{
    setSelection(m_selectionAnchor, textOffsetAt(row, position));
}

void TranscriptState::selectWordAt(int row, int position)
{
    const int segment = m_words.segmentAtOffset(textOffsetAt(row, position));
    if (segment < 0)
        return;
    const WordSegment &word = m_words.at(segment);
    qint64 start = word.startOffset;
    // Skips white space at the front of the segment: " word" at 10 to 15 selects 11 to 15. A
    // segment of white space alone ends as an empty selection.
    while (start < word.endOffset && m_words.text().at(start).isSpace())
        ++start;
    m_selectionAnchor = start;
    setSelection(start, word.endOffset);
}

void TranscriptState::selectAll()
{
    m_selectionAnchor = 0;
    setSelection(0, m_words.text().size());
}

void TranscriptState::clearSelection()
{
    setSelection(m_selectionAnchor, m_selectionAnchor);
}

// Orders the two ends, so dragging backwards from 40 to 25 stores 25 to 40. The end is exclusive,
// and an unchanged range sends no signal.
void TranscriptState::setSelection(qint64 anchor, qint64 focus)
{
    const qint64 start = std::min(anchor, focus);
    const qint64 end = std::max(anchor, focus);
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    m_selectionStart = start;
    m_selectionEnd = end;
    m_lines->setSelection(start, end);
    emit selectionChanged();
}

QString TranscriptState::selectedText() const
{
    return m_words.text().mid(m_selectionStart, m_selectionEnd - m_selectionStart);
}

void TranscriptState::copySelection() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

int TranscriptState::getSelectionSegment(qint64 shownOffset) const
{
    return m_words.getSelectionSegment(shownOffset, m_lines->anchorAt());
}

QString TranscriptState::menuAction() const
{
    const int first = m_words.segmentAtOffset(m_selectionStart);
    // The end is exclusive, so the last selected character is one before it: for 11 to 15 it is
    // 14.
    const int last = m_words.segmentAtOffset(m_selectionEnd - 1);
    if (first < 0 || last < 0)
        return {};
    // The first segment alone decides, and no selected text is needed: an empty selection inside a
    // highlight still offers removal. A selection that starts before a highlight and runs into it
    // offers a new one.
    if (m_words.at(first).coveringHighlight)
        return QStringLiteral("Remove Highlight");
    return hasSelection() ? QStringLiteral("Highlight") : QString();
}

// The menu's text doubles as the command, so these strings must match those in menuAction(). The
// segments are looked up before clearSelection() moves the offsets they come from.
void TranscriptState::triggerMenuAction()
{
    const QString action = menuAction();
    const int first = m_words.segmentAtOffset(m_selectionStart);
    const int last = m_words.segmentAtOffset(m_selectionEnd - 1);
    if (action == QLatin1String("Remove Highlight"))
        fireAndForget(removeHighlight(*m_words.at(first).coveringHighlight), "highlight removal");
    else if (action == QLatin1String("Highlight"))
        fireAndForget(addHighlight(first, last), "highlight");
    clearSelection();
}

// Both indexes are inclusive, and whole segments are stored even if the selection cut into them.
// The references into m_words are used only before the co_await, since a reload could replace the
// words during it. Marking the new highlight is left to refreshHighlights(), through the
// provider's signal.
QCoro::Task<> TranscriptState::addHighlight(int firstSegment, int lastSegment)
{
    const QPointer<HighlightProvider> provider = m_services.highlights;
    if (!provider || firstSegment < 0 || lastSegment < firstSegment || lastSegment >= m_words.size())
        co_return;
    const WordSegment &first = m_words.at(firstSegment);
    const WordSegment &last = m_words.at(lastSegment);
    auto highlight = DurationHighlight::create(m_book.author, m_book.fileName, m_book.title, first.startMillis,
                                               last.endMillis,
                                               m_words.text().mid(first.startOffset, last.endOffset - first.startOffset),
                                               *m_services.clock);
    co_await provider->createHighlight(std::move(highlight));
}

// The position is taken by value, so the coroutine owns its copy even when the words it came from
// are marked anew.
QCoro::Task<> TranscriptState::removeHighlight(QString position)
{
    const QPointer<HighlightProvider> provider = m_services.highlights;
    if (!provider || position.isEmpty())
        co_return;
    co_await provider->deleteHighlight(m_book.fileName, std::move(position));
}

/*
 * Plays one audiobook for the player screen and keeps the listener's place as its bookmark.
 * start() works out the first position and passes it to init(), a coroutine that finds the audio
 * and cover, loads them into the player and plays. From then on the player's signals drive the
 * state: position samples and pauses lead to writeBookmark(), errors to setFailure(). While
 * m_failure holds a text, no bookmark is written, the transport button shows Play, and pressing it
 * goes through retry(), which runs init() again from the position reached.
 */
#include "listen_page_state.h"

#include "core/clock.h"
#include "core/fire_and_forget.h"
#include "core/platform.h"
#include "media_controls.h"
#include "models/reading_progress.h"
#include "provider/book_provider.h"
#include "service/analytics_service.h"
#include "service/audio/audio_logging.h"
#include "service/audio/audio_source_resolver.h"
#include "service/audio/media_player.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {
// Playback resumes this much before the asked or bookmarked place: a bookmark at 60000 starts at
// 57000.
constexpr qint64 kStartLeadMs = 3000;
constexpr qint64 kSkipMs = 10000;

// Fills in the clock before the constructor's other initialisers run, as m_lastBookmarkUpdate
// reads it there. This relies on m_services being declared ahead of m_player and
// m_lastBookmarkUpdate in the class.
ListenServices withClock(ListenServices services)
{
    if (!services.clock)
        services.clock = Clock::system();
    return services;
}
} // namespace

ListenPageState::ListenPageState(QObject *parent) : ListenPageState(ListenServices::current(), parent) {}

ListenPageState::ListenPageState(ListenServices services, QObject *parent)
    : QObject(parent), m_services(withClock(std::move(services))), m_player(new MediaPlayer(m_services.player, this)),
      m_lastBookmarkUpdate(m_services.clock->now())
{
    connect(m_player, &MediaPlayer::errorOccurred, this, [this](const QString &error) {
        qCCritical(lcPlayer).noquote() << "A stream error occurred: " + error + QLatin1Char('.');
        setFailure(QStringLiteral("Playback stopped: ") + error);
    });
    connect(m_player, &MediaPlayer::playingChanged, this, [this] {
        if (!m_player->isPlaying())
            writeBookmarkNow();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ListenPageState::writeBookmarkNow);
    connect(m_player, &MediaPlayer::positionSampled, this, [this](qint64 positionMs) {
        positionEventHandler(positionMs);
        emit positionSampled(positionMs);
    });
    // The button is worked out from the playing flag, the processing state and the failure text;
    // these two connections and setFailure() announce a change in each.
    connect(m_player, &MediaPlayer::playingChanged, this, &ListenPageState::transportButtonChanged);
    connect(m_player, &MediaPlayer::processingStateChanged, this, &ListenPageState::transportButtonChanged);
    connect(m_player, &MediaPlayer::speedChanged, this, [this] {
        // Once the player reports the speed asked for, further steps can start from the player's
        // own value. The comparison is approximate because speeds such as 1.3 are not exact in
        // binary.
        if (m_askedSpeed && qFuzzyCompare(m_player->speed(), *m_askedSpeed))
            m_askedSpeed.reset();
        emit speedTextChanged();
    });
}

ListenPageState::~ListenPageState()
{
    // The player is a child object, deleted only after this body has run, so its position can
    // still be read.
    writeBookmarkNow();
    m_mediaControls.reset(); // before the player it follows
}

void ListenPageState::setBook(const QVariant &book)
{
    // Anything else leaves the book set before in place. Setting a book loads nothing by itself;
    // init() takes its copy when start() or retry() calls it.
    if (!book.canConvert<Book>()) {
        qCWarning(lcPlayer) << "The player screen was given something that is not a book";
        return;
    }
    m_book = book.value<Book>();
    emit bookChanged();
}

void ListenPageState::setStartPosition(const QVariant &position)
{
    m_startPosition = position;
    emit bookChanged();
}

void ListenPageState::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_services.sendScreenView)
        fireAndForget(AnalyticsService::sendListenScreenView(), "listen screen view");
    if (m_services.mediaControls)
        m_mediaControls = m_services.mediaControls(m_player);
    fireAndForget(init(initialPosition()), "opening the audiobook");
}

void ListenPageState::retry()
{
    if (m_failure.isEmpty())
        return;
    // Passed on as it is, without the 3 s lead that initialPosition() takes off. The failure is
    // cleared before init(), which sets a new one if loading fails again.
    const qint64 kept = m_player->position();
    setFailure({});
    fireAndForget(init(kept), "opening the audiobook again");
}

void ListenPageState::setFailure(const QString &failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    emit failureChanged();
    emit transportButtonChanged();
}

std::optional<qint64> ListenPageState::initialPosition() const
{
    const int type = m_startPosition.typeId();
    // A string is passed over even if it holds digits, since QVariant would turn it into a number.
    // Whatever is unusable here falls through to the bookmark. A start of 65000.7 is cut to 65000
    // and gives 62000.
    if (m_startPosition.isValid() && !m_startPosition.isNull() && type != QMetaType::QString) {
        bool ok = false;
        const double start = m_startPosition.toDouble(&ok);
        if (ok && std::isfinite(start))
            return qint64(start) - kStartLeadMs;
    }
    if (const auto bookmark = currentBookmark()) {
        bool ok = false;
        const double position = bookmark->position.toDouble(&ok);
        if (ok && std::isfinite(position))
            return qint64(position) - kStartLeadMs;
        qCWarning(lcPlayer) << "The bookmark is not a position in milliseconds; playing from the beginning";
    }
    return std::nullopt;
}

QCoro::Task<> ListenPageState::init(std::optional<qint64> startMs)
{
    QPointer<ListenPageState> self(this);
    // Copies, so that a setBook() during the waits below cannot mix two books in one load.
    const Book book = m_book;
    const ListenServices services = m_services;
    MediaPlayer *player = m_player;

    MediaSource source;
    if (services.audio)
        source = services.audio->resolve(book.bookFileKey);
    QUrl artwork;
    if (book.coverFileKey && services.getFile) {
        try {
            artwork = QUrl::fromLocalFile(co_await services.getFile(*book.coverFileKey));
        } catch (const std::exception &e) {
            // The book still plays; only its picture is missing.
            if (self)
                qCWarning(lcPlayer) << "The cover could not be loaded:" << e.what();
        }
        // Checked after the wait whether the cover came or not, because the screen may have closed
        // meanwhile and the lines below use its members and player.
        if (!self)
            co_return;
        if (artwork.isValid() && m_coverUrl != artwork) {
            m_coverUrl = artwork;
            emit coverUrlChanged();
        }
    }
    const MediaDescription description{QStringLiteral("1"), book.title, book.author, artwork, true};
    QString failure;
    try {
        co_await player->setSource(std::move(source), description, startMs);
    } catch (const std::exception &e) {
        // Only noted here, so that the one check of self below covers success and failure alike
        // before a member is touched.
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        qCCritical(lcPlayer).noquote() << "Error loading audio source: " + failure;
        setFailure(QStringLiteral("This audiobook could not be loaded: ") + failure);
        co_return;
    }
    m_player->play();
}

void ListenPageState::positionEventHandler(qint64 positionMs)
{
    const QDateTime now = m_services.clock->now();
    // Whole seconds, rounded down: 4999 ms counts as 4 and is skipped, 5000 ms counts as 5 and is
    // written.
    if (m_lastBookmarkUpdate.msecsTo(now) / 1000 <= 4)
        return;
    writeBookmark(positionMs);
}

void ListenPageState::writeBookmarkNow()
{
    // Without a source the player knows no place in the book, so closing the screen before loading
    // leaves the bookmark alone.
    if (m_player->hasSource())
        writeBookmark(m_player->position());
}

void ListenPageState::writeBookmark(qint64 positionMs)
{
    // A stream that broke off has not reached the place it reports.
    if (!m_failure.isEmpty() || m_player->processingState() == MediaPlayer::ProcessingState::Failed)
        return;
    // Noted even when the position turns out unchanged, so the next sample to get this far is
    // again 5 seconds away. m_lastWrittenPosition starts at -1, so a first position of 0 still
    // counts as new.
    m_lastBookmarkUpdate = m_services.clock->now();
    if (positionMs == m_lastWrittenPosition || !m_services.books)
        return;
    m_lastWrittenPosition = positionMs;
    // The position is stored as text in milliseconds, the form initialPosition() reads back.
    fireAndForget(m_services.books->updateBookmark(m_book.fileName, BookmarkType::DURATION_MILLIS,
                                                   QString::number(positionMs),
                                                   ReadingProgress::ofPlayback(positionMs, m_player->duration())),
                  "bookmark");
}

std::optional<Bookmark> ListenPageState::currentBookmark() const
{
    if (m_services.books) {
        if (const auto stored = m_services.books->getBook(m_book.fileName); stored && stored->bookmark)
            return stored->bookmark;
    }
    return m_book.bookmark;
}

ListenPageState::TransportButton ListenPageState::transportButton() const
{
    const MediaPlayer::ProcessingState state = m_player->processingState();
    // Comes first, so that a failure wins over a player that still reports loading or playing.
    if (!m_failure.isEmpty() || state == MediaPlayer::ProcessingState::Failed)
        return TransportButton::Play; // pressing it loads the book again
    if (state == MediaPlayer::ProcessingState::Loading || state == MediaPlayer::ProcessingState::Buffering)
        return TransportButton::Progress;
    if (!m_player->isPlaying())
        return TransportButton::Play;
    // Reached only while the player still counts as playing; a finished book that is paused shows
    // Play instead.
    if (state == MediaPlayer::ProcessingState::Completed)
        return TransportButton::Replay;
    return TransportButton::Pause;
}

void ListenPageState::transportPressed()
{
    if (!m_failure.isEmpty()) {
        retry();
        return;
    }
    switch (transportButton()) {
    case TransportButton::Progress:
        break;
    case TransportButton::Play:
        m_player->play();
        break;
    case TransportButton::Replay:
        // Seeking is enough without play(), because Replay is shown only while isPlaying() holds.
        m_player->seek(0);
        break;
    case TransportButton::Pause:
        m_player->pause();
        break;
    }
}

void ListenPageState::playPause()
{
    // Goes by the playing flag alone, so unlike the button it also works while the player is
    // loading or buffering.
    if (!m_failure.isEmpty())
        retry();
    else
        m_player->isPlaying() ? m_player->pause() : m_player->play();
}

QString ListenPageState::speedText() const
{
    return QString::number(m_player->speed(), 'f', 1) + QLatin1Char('x');
}

QString ListenPageState::oneDecimal(double value) const
{
    return QString::number(value, 'f', 1);
}

bool ListenPageState::keyboardShortcuts() const
{
    return Platform::current() != Platform::Os::Android;
}

void ListenPageState::back30()
{
    // Works in whole seconds: 45700 ms counts as 45 s and goes to 15000, while anything under 30 s
    // goes to the beginning.
    const qint64 seconds = m_player->position() / 1000;
    m_player->seek(seconds < 30 ? 0 : (seconds - 30) * 1000);
}

void ListenPageState::forward30()
{
    m_player->seek((m_player->position() / 1000 + 30) * 1000);
}

void ListenPageState::changeSpeed(int steps)
{
    // Counts in whole tenths so that repeated steps do not gather rounding errors: 1.2 and one
    // step give 13, thus 1.3; 2.0 and one step give 21, held at 20, thus 2.0.
    const double tenths = std::round(m_askedSpeed.value_or(m_player->speed()) * 10) + steps;
    m_askedSpeed = std::clamp(tenths, 5.0, 20.0) / 10;
    m_player->setSpeed(*m_askedSpeed);
}

void ListenPageState::skipBack()
{
    // Keeps the milliseconds, unlike back30(): 25700 goes to 15700, and 4000 stops at 0.
    m_player->seek(std::max<qint64>(0, m_player->position() - kSkipMs));
}

void ListenPageState::skipForward()
{
    m_player->seek(m_player->position() + kSkipMs);
}

void ListenPageState::seekTo(qint64 positionMs)
{
    m_player->seek(positionMs);
}

void ListenPageState::toggleTranscript()
{
    if (!hasTranscript())
        return;
    m_showTranscript = !m_showTranscript;
    emit showTranscriptChanged();
}

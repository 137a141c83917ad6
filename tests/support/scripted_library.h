#pragma once

#include "service/library_service.h"

#include <QCoroTimer>
#include <QStringList>
#include <QString>
#include <chrono>
#include <deque>

// A LibraryService whose answers the test scripts. Every answer comes from the event loop
// (after `delayMs`), never at once, as a server's would; each call is logged by name.
class ScriptedLibrary : public LibraryService
{
public:
    struct BookListing
    {
        QList<Book> books;
        int delayMs = 0;
        QString failure; // set: the listing fails with this
    };

    std::deque<BookListing> bookListings; // one per listBooks call; empty list when none left
    QList<std::shared_ptr<Highlight>> highlightListing;
    QString highlightFailure; // set: every highlight listing fails with this
    std::optional<Bookmark> bookmarkAnswer;
    // When set, each bookmark is answered with the position it was given, stamped now.
    bool echoBookmarks = false;
    // Per updateBookmark call, in order: how long its answer takes (delayMs when none is left).
    std::deque<int> bookmarkDelays;
    bool createSucceeds = true; // when no highlightAnswers are scripted: refused when false
    bool deleteSucceeds = true; // of books, and of highlights when no highlightAnswers are scripted
    // How the highlight writes are answered, one per createHighlight/deleteHighlight call in
    // order (as scripted by the flags above when none is left).
    enum class Answer { Stored, Refused, NoNetwork, AnswerLost };
    std::deque<Answer> highlightAnswers;
    // The highlights the "server" holds, by id: a create stores its id once, a delete removes it.
    QStringList storedHighlightIds;
    // One answer per uploadBook call, in order; nothing (a failed upload) when none is left.
    std::deque<std::optional<Book>> uploadAnswers;
    int delayMs = 0;
    QStringList calls;

    QCoro::Task<Listing<Book>> listBooks() override
    {
        calls.append(QStringLiteral("listBooks"));
        BookListing listing;
        if (!bookListings.empty()) {
            listing = bookListings.front();
            bookListings.pop_front();
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(listing.delayMs));
        co_return Listing<Book>{listing.failure.isEmpty() ? listing.books : QList<Book>{}, listing.failure};
    }
    QCoro::Task<Listing<std::shared_ptr<Highlight>>> listHighlights() override
    {
        calls.append(QStringLiteral("listHighlights"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (!highlightFailure.isEmpty())
            co_return Listing<std::shared_ptr<Highlight>>::failed(highlightFailure);
        co_return Listing<std::shared_ptr<Highlight>>{highlightListing, {}}; // a copy: the list stays scripted
    }
    QCoro::Task<WriteOutcome> createHighlight(std::shared_ptr<Highlight> highlight) override
    {
        calls.append(QStringLiteral("createHighlight"));
        const Answer answer = nextAnswer(createSucceeds);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (!highlight->highlightId)
            highlight->highlightId = QStringLiteral("id-%1").arg(calls.size());
        if ((answer == Answer::Stored || answer == Answer::AnswerLost) && !storedHighlightIds.contains(*highlight->highlightId))
            storedHighlightIds.append(*highlight->highlightId);
        co_return outcomeOf(answer);
    }
    QCoro::Task<WriteOutcome> deleteHighlight(std::shared_ptr<Highlight> highlight) override
    {
        calls.append(QStringLiteral("deleteHighlight ") + highlight->position);
        const Answer answer = nextAnswer(deleteSucceeds);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if ((answer == Answer::Stored || answer == Answer::AnswerLost) && highlight->highlightId)
            storedHighlightIds.removeAll(*highlight->highlightId);
        co_return outcomeOf(answer);
    }
    Answer nextAnswer(bool succeeds)
    {
        if (highlightAnswers.empty())
            return succeeds ? Answer::Stored : Answer::Refused;
        const Answer answer = highlightAnswers.front();
        highlightAnswers.pop_front();
        return answer;
    }
    static WriteOutcome outcomeOf(Answer answer)
    {
        switch (answer) {
        case Answer::Stored:
            return WriteOutcome::Done;
        case Answer::Refused:
            return WriteOutcome::Refused;
        case Answer::NoNetwork:
        case Answer::AnswerLost:
            break;
        }
        return WriteOutcome::Unanswered;
    }
    QCoro::Task<std::optional<Bookmark>> updateBookmark(QString fileName, BookmarkType type, QString position) override
    {
        calls.append(QStringLiteral("updateBookmark %1 %2").arg(fileName, position));
        int delay = delayMs;
        if (!bookmarkDelays.empty()) {
            delay = bookmarkDelays.front();
            bookmarkDelays.pop_front();
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        if (echoBookmarks)
            co_return Bookmark{type, position, Instant(QDateTime::currentDateTimeUtc())};
        co_return std::optional<Bookmark>(bookmarkAnswer);
    }
    QCoro::Task<bool> deleteBook(Book book) override
    {
        calls.append(QStringLiteral("deleteBook ") + book.fileName);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        co_return deleteSucceeds;
    }
    QCoro::Task<std::optional<Book>> uploadBook(QString fileName, QString filePath, UploadProgress progress) override
    {
        calls.append(QStringLiteral("uploadBook %1 %2").arg(fileName, filePath));
        std::optional<Book> answer;
        if (!uploadAnswers.empty()) {
            answer = uploadAnswers.front();
            uploadAnswers.pop_front();
        }
        if (progress)
            progress(50, 100);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        co_return answer;
    }
};

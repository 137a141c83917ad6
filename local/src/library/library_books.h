#pragma once

#include "library_store.h"

#include <QString>

#include <mutex>
#include <stdexcept>

class ObjectStore;
class TranscriptJobs;
class UserDirectory;

// A request the library cannot carry out; errorType and message go to the API caller.
class LibraryError : public std::runtime_error
{
public:
    LibraryError(QString errorType, const QString &message)
        : std::runtime_error(message.toStdString()), m_errorType(std::move(errorType))
    {
    }
    QString errorType() const { return m_errorType; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString m_errorType;
};

// Items as files in the bucket: registering an uploaded object as an item (reading its
// metadata and cover), removing an item with its objects, and keeping the owner's
// custom:storage_used_bytes equal to what their items take.
class LibraryBooks
{
public:
    LibraryBooks(LibraryStore &library, ObjectStore &objects, UserDirectory &users);

    static QString ownerPrefix(const QString &owner); // "v1/<sub>/"
    static QString transcriptKeyOf(const QString &bookKey); // the audio key + ".transcript"

    // Transcripts made for audio items (may stay unset: then an audio item has a transcript
    // only when one was uploaded).
    void setTranscripts(TranscriptJobs *transcripts) { m_transcripts = transcripts; }

    // The object at key (under the owner's prefix, with a supported extension) becomes the
    // item fileName, replacing one of that name. Its cover goes to
    // "v1/<sub>/covers/<key's last segment>.<png|jpg|...>". An audio item's transcript is
    // the object at transcriptKeyOf(key): the one uploaded with it, or else the one its
    // transcript job will write there (the key is set at once). Throws LibraryError.
    LibraryBook createBook(const QString &owner, const QString &fileName, const QString &key);
    // The item removed (with bookmark, highlights and objects). Throws LibraryError.
    LibraryBook deleteBook(const QString &owner, const QString &fileName);

    // After a restart: removes objects a kill left in the trash and brings every owner's
    // storage attribute up to date.
    void recover();

private:
    void publishUsage(const QString &owner, qint64 usedBytes);
    void emptyTrash();
    void emptyTrashLocked(); // m_changes held

    LibraryStore &m_library;
    ObjectStore &m_objects;
    UserDirectory &m_users;
    TranscriptJobs *m_transcripts = nullptr;
    std::mutex m_changes; // one item change (rows + attribute) at a time
};

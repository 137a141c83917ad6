#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QIODevice;
class SqlSession;
class Store;

// The objects of the bucket "korvel-library". Each object is a row of the store's table
// `objects` (key, file, size, content_type, etag, created_at) and a file under DIR/objects
// holding one version of its content, named by the lower-case hex SHA-256 of its key and a
// random suffix (a key never becomes a path; older data directories have the bare hash).
//
// Content is always written to a temporary file in DIR/objects first, renamed to a new
// version file (which replaces nothing), and becomes the object when the transaction that
// points the row at it commits; only then is the previous version's file removed. A commit
// that fails leaves the object as it was. A reader that has opened an object's file keeps
// reading the content it opened even when the object is replaced or removed meanwhile, and
// open() looks the row up and opens its file in one step, so content and ETag always match.
// Temporary files and unreferenced versions a killed server left behind are removed when the
// next one starts.
//
// Constructed once by LocalServer as ObjectStore(store, dataDir) and handed to every module
// as LocalContext::objects. All members are thread-safe.
class ObjectStore
{
public:
    static constexpr const char *kBucket = "korvel-library";

    struct Info
    {
        QString key;
        qint64 size = 0;
        QString contentType;
        QString etag;      // quoted lower-case hex MD5 of the content, as S3's ETag header
        QString filePath;  // absolute path of the content; open it read-only, never write it
        QDateTime created; // UTC, when this content was stored (Last-Modified)
        QString version;   // the content's file name: changes with every put
        // S3 user metadata, sent back as "x-amz-meta-<name>" headers; names lower-case.
        QMap<QString, QString> metadata;
    };

    // How a put stores its content: with user metadata, and only if `condition` (run in the
    // transaction that would point the row at the new content) agrees. A refused put leaves
    // the object as it was and gives nullopt, like a failed one.
    struct PutOptions
    {
        QMap<QString, QString> metadata;
        std::function<bool(SqlSession &)> condition;
    };

    // What GET and HEAD say about a key that has no object: a message in place of S3's
    // usual one, and extra headers (for example "x-amz-meta-..." ones). Still a 404
    // NoSuchKey.
    struct AbsentNote
    {
        QString message;
        QList<std::pair<QString, QString>> headers;
    };
    using AbsentNotes = std::function<std::optional<AbsentNote>(const QString &key)>;

    // An object with its content opened read-only; the caller owns (and closes) fd.
    struct OpenObject
    {
        Info info;
        int fd = -1;
    };

    // What another service's transaction may ask about an object (see storedIn()).
    struct Stored
    {
        QString version;
        qint64 size = 0;
        QMap<QString, QString> metadata;
    };

    // Content being received into a temporary file. Discarded (file removed) when destroyed
    // without being committed by ObjectStore::commit().
    class Upload
    {
    public:
        ~Upload();
        Upload(const Upload &) = delete;
        Upload &operator=(const Upload &) = delete;

        bool write(const char *data, qint64 length);
        qint64 size() const { return m_size; }

    private:
        friend class ObjectStore;
        Upload() = default;
        QFile m_file;
        QCryptographicHash m_md5{QCryptographicHash::Md5};
        qint64 m_size = 0;
        bool m_failed = false;
    };

    // Files live in dataDir + "/objects" (created owner-only when missing). Removes leftover
    // temporary files and repairs rows that a kill left out of step with their files.
    // Throws std::runtime_error when the directory cannot be made.
    ObjectStore(Store &store, const QString &dataDir);
    ~ObjectStore();

    std::optional<Info> find(const QString &key) const;
    // The object and its content, looked up and opened in one step.
    std::optional<OpenObject> open(const QString &key) const;
    // Inside a transaction of the same store (another service's change that must agree with
    // the bucket): the object's current version and size, none when there is no such object.
    static std::optional<Stored> storedIn(SqlSession &s, const QString &key);

    // Streams `source` (read to its end) into a temporary file and renames it into place only
    // when complete, writing the row in the same step. nullopt on failure; nothing
    // half-written stays, and an existing object of that key is left as it was.
    std::optional<Info> put(const QString &key, QIODevice &source, const QString &contentType,
                            const PutOptions &options = {});
    std::optional<Info> putBytes(const QString &key, const QByteArray &bytes, const QString &contentType,
                                 const PutOptions &options = {});

    // For content that arrives in pieces (an HTTP upload): write into begin()'s Upload, then
    // commit() it under a key. nullptr when no temporary file can be created.
    std::unique_ptr<Upload> begin() const;
    std::optional<Info> commit(std::unique_ptr<Upload> upload, const QString &key, const QString &contentType,
                               const PutOptions &options = {});

    bool remove(const QString &key); // file and row; false when there was no such object
    // Removes the object only while its content is still `version` (an empty version: any)
    // and mayRemove, run in the same transaction, agrees. mayRemove runs in any case (it can
    // record that the question is settled). True when the object was removed.
    bool removeVersion(const QString &key, const QString &version,
                       const std::function<bool(SqlSession &)> &mayRemove);
    QList<Info> listPrefix(const QString &prefix) const; // ordered by key

    // One service may describe keys that have no object yet (a transcript being made).
    void setAbsentNotes(AbsentNotes notes);
    std::optional<AbsentNote> absentNote(const QString &key) const;

    QString directory() const { return m_dir; }
    static QString fileNameOf(const QString &key); // hex SHA-256 of the UTF-8 key

private:
    void recover();
    Info infoFromRow(const QVariantMap &row) const;
    void removeFile(const QString &version) const;

    Store &m_store;
    QString m_dir;
    mutable std::mutex m_notesLock;
    AbsentNotes m_absentNotes;
};

#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QIODevice;
class Store;

// The objects of the bucket "korvel-library". Each object is a file under DIR/objects named
// by the lower-case hex SHA-256 of its key (a key never becomes a path) and a row of the
// store's table `objects` (key, file, size, content_type, etag, created_at).
//
// Content is always written to a temporary file in DIR/objects first and renamed over the
// object's file in the same store transaction that writes the row, so a reader sees the old
// object or the new one, never a part. Temporary files left by a killed server are removed
// when the next one starts. A reader that has opened an object's file keeps reading the
// content it opened even when the object is replaced or removed meanwhile.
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

    // Streams `source` (read to its end) into a temporary file and renames it into place only
    // when complete, writing the row in the same step. nullopt on failure; nothing
    // half-written stays, and an existing object of that key is left as it was.
    std::optional<Info> put(const QString &key, QIODevice &source, const QString &contentType);
    std::optional<Info> putBytes(const QString &key, const QByteArray &bytes, const QString &contentType);

    // For content that arrives in pieces (an HTTP upload): write into begin()'s Upload, then
    // commit() it under a key. nullptr when no temporary file can be created.
    std::unique_ptr<Upload> begin() const;
    std::optional<Info> commit(std::unique_ptr<Upload> upload, const QString &key, const QString &contentType);

    bool remove(const QString &key); // file and row; false when there was no such object
    QList<Info> listPrefix(const QString &prefix) const; // ordered by key

    QString directory() const { return m_dir; }
    static QString fileNameOf(const QString &key); // hex SHA-256 of the UTF-8 key

private:
    void recover();
    Info infoFromRow(const QVariantMap &row) const;

    Store &m_store;
    QString m_dir;
};

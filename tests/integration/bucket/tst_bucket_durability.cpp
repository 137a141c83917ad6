// Uploads that do not end well and uploads that are large: a server killed in the middle of
// an upload leaves no object and no temporary file once restarted, and a 300 MB upload and
// download pass through the server without being held in its memory.
#include "bucket_test_client.h"
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The bytes of chunk `index` of a large test file: different for every chunk.
QByteArray chunk(qint64 index, qint64 size)
{
    QByteArray out(size, char(index % 256));
    const QByteArray stamp = QByteArray::number(index);
    out.replace(0, stamp.size(), stamp);
    return out;
}

// Peak resident memory of a process, kB (VmHWM of /proc/<pid>/status), or -1.
qint64 peakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// korvel-local writes its pid first in its data directory's lock file.
qint64 serverPid(const LocalDeployment &local)
{
    QFile lock(QDir(local.dataDir()).filePath(QStringLiteral("korvel-local.lock")));
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : -1;
}

QStringList temporaryFiles(const LocalDeployment &local)
{
    return QDir(QDir(local.dataDir()).filePath(QStringLiteral("objects")))
        .entryList({QStringLiteral(".upload-*")}, QDir::Files | QDir::Hidden);
}

// HTTP/1.1 spoken directly over a socket, so that a body can be sent and read piece by piece.
class RawHttp
{
public:
    bool connect(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return m_socket.waitForConnected(10000);
    }
    bool write(const QByteArray &data)
    {
        if (m_socket.write(data) != data.size())
            return false;
        // Bounded: each wait ends when something was written or after 30 s without progress.
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(30000))
                return false;
        }
        return true;
    }
    // Reads up to the end of the head; the status, with the head in `head`.
    int readHead(QByteArray *head)
    {
        while (!m_buffer.contains("\r\n\r\n")) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(120000))
                return 0;
            m_buffer += m_socket.readAll();
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n") + 4;
        *head = m_buffer.left(end);
        m_buffer.remove(0, end);
        return head->split(' ').value(1).toInt();
    }
    // Reads `length` body bytes, handing each piece to `sink`.
    bool readBody(qint64 length, const std::function<void(const QByteArray &)> &sink)
    {
        qint64 received = 0;
        while (received < length) {
            if (m_buffer.isEmpty()) {
                // What the socket already holds first: the server may have sent everything
                // and closed the idle connection while this side was busy.
                if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(60000))
                    return false;
                m_buffer = m_socket.read(4 * kMiB);
            }
            const QByteArray piece = m_buffer.left(length - received);
            m_buffer.remove(0, piece.size());
            received += piece.size();
            sink(piece);
        }
        return true;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

class BucketDurabilityTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    TestIdentity m_user;

    QString key(const QString &name) const { return QStringLiteral("v1/%1/%2").arg(m_user.sub, name); }

    // The request head and form fields of an upload of `size` bytes under key.
    QByteArray uploadPrefix(const QString &objectKey, qint64 size, qint64 *contentLength) const
    {
        const Policy policy = Policy::fromS3PresignedPost(objectKey, m_user.credentials.accessKeyId, size,
                                                          m_user.credentials.sessionToken,
                                                          QStringLiteral("audio/mpeg"), QDateTime::currentDateTimeUtc());
        const UploadForm form = UploadForm::forPolicy(policy, m_user.credentials.secretAccessKey, {},
                                                      QStringLiteral("big.mp3"));
        const QByteArray fields = form.bodyBeforeContent();
        *contentLength = fields.size() + size + UploadForm::bodyAfterContent().size();
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_local->bucketPort()) +
               "\r\nContent-Type: " + UploadForm::contentType() +
               "\r\nContent-Length: " + QByteArray::number(*contentLength) + "\r\n\r\n" + fields;
    }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        QString error;
        const auto user = newUserIdentity(*m_cognito, QStringLiteral("keeper@example.com"), &error);
        QVERIFY2(user, qPrintable(error));
        m_user = *user;
    }

    void killedUploadLeavesNoObject()
    {
        BucketTestClient before(*m_local);
        QCOMPARE(before.uploadAsApp(key(QStringLiteral("kept.txt")), m_user.credentials, "kept",
                                    QStringLiteral("text/plain"))
                     .status,
                 204);

        const qint64 size = 64 * kMiB;
        qint64 contentLength = 0;
        RawHttp http;
        QVERIFY(http.connect(m_local->bucketPort()));
        QVERIFY(http.write(uploadPrefix(key(QStringLiteral("interrupted.mp3")), size, &contentLength)));
        for (qint64 i = 0; i < 8; ++i)
            QVERIFY(http.write(chunk(i, kMiB)));
        // The server streams the file part into a temporary file: wait (bounded) until it has some.
        qint64 received = 0;
        for (int i = 0; i < 300 && received < kMiB; ++i) {
            const QStringList files = temporaryFiles(*m_local);
            received = files.isEmpty() ? 0
                                       : QFileInfo(QDir(m_local->dataDir()).filePath(QStringLiteral("objects/") +
                                                                                     files.first()))
                                             .size();
            QThread::msleep(100);
        }
        QVERIFY2(received >= kMiB, "the upload never reached a temporary file");

        m_local->kill();
        QCOMPARE(temporaryFiles(*m_local).size(), 1); // what the kill left behind
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));

        QVERIFY(temporaryFiles(*m_local).isEmpty());
        BucketTestClient after(*m_local);
        const HttpResult interrupted = after.get(key(QStringLiteral("interrupted.mp3")), m_user.credentials);
        QCOMPARE(interrupted.status, 404);
        QCOMPARE(interrupted.s3Code(), QStringLiteral("NoSuchKey"));
        QCOMPARE(after.get(key(QStringLiteral("kept.txt")), m_user.credentials).body, QByteArray("kept"));
        const QStringList objectFiles =
            QDir(QDir(m_local->dataDir()).filePath(QStringLiteral("objects"))).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(objectFiles.size(), 1);
    }

    void largeObjectsStream()
    {
        const qint64 pid = serverPid(*m_local);
        const qint64 peakBefore = peakResidentKb(pid);
        QVERIFY2(peakBefore > 0, "cannot read the server's memory figures");

        const qint64 chunks = 300;
        const qint64 size = chunks * kMiB;
        const QString objectKey = key(QStringLiteral("large.mp3"));
        qint64 contentLength = 0;
        QCryptographicHash sent(QCryptographicHash::Md5);
        RawHttp upload;
        QVERIFY(upload.connect(m_local->bucketPort()));
        QVERIFY(upload.write(uploadPrefix(objectKey, size, &contentLength)));
        for (qint64 i = 0; i < chunks; ++i) {
            const QByteArray piece = chunk(i, kMiB);
            sent.addData(piece);
            QVERIFY(upload.write(piece));
        }
        QVERIFY(upload.write(UploadForm::bodyAfterContent()));
        QByteArray head;
        QCOMPARE(upload.readHead(&head), 204);
        const QByteArray etag = '"' + sent.result().toHex() + '"';
        QCOMPARE(headerValue(head, "etag"), etag);
        const qint64 peakAfterUpload = peakResidentKb(pid);

        BucketTestClient bucket(*m_local);
        const QString path = SigV4::s3KeyPath(objectKey);
        QByteArray request = "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: " + bucket.host().toLatin1() + "\r\n";
        for (const auto &[name, value] :
             SigV4::s3GetHeaders(bucket.host(), path, m_user.credentials, QDateTime::currentDateTimeUtc()))
            request += name.toLatin1() + ": " + value.toUtf8() + "\r\n";
        RawHttp download;
        QVERIFY(download.connect(m_local->bucketPort()));
        QVERIFY(download.write(request + "\r\n"));
        QCOMPARE(download.readHead(&head), 200);
        QCOMPARE(headerValue(head, "content-length").toLongLong(), size);
        QCryptographicHash received(QCryptographicHash::Md5);
        QVERIFY(download.readBody(size, [&](const QByteArray &piece) { received.addData(piece); }));
        QCOMPARE('"' + received.result().toHex() + '"', etag);
        const qint64 peakAfterDownload = peakResidentKb(pid);

        // 300 MB went in and out; the server's peak grew by far less than that.
        qInfo("server peak resident memory: %lld kB before, %lld kB after the upload, %lld kB after the download",
              peakBefore, peakAfterUpload, peakAfterDownload);
        const qint64 limitKb = 64 * 1024;
        QVERIFY2(peakAfterUpload - peakBefore < limitKb,
                 qPrintable(QStringLiteral("upload: peak %1 kB -> %2 kB").arg(peakBefore).arg(peakAfterUpload)));
        QVERIFY2(peakAfterDownload - peakBefore < limitKb,
                 qPrintable(QStringLiteral("download: peak %1 kB -> %2 kB").arg(peakBefore).arg(peakAfterDownload)));
    }
};

QTEST_GUILESS_MAIN(BucketDurabilityTest)
#include "tst_bucket_durability.moc"

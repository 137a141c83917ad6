// korvel-local against a hostile local process: bodies announced larger than any route
// takes, every method and path the bucket does not serve, endless chunked bodies, GraphQL
// nested without end, an upload larger than its policy, a PDF whose page is ten million
// points tall, foreign Host headers, and a data directory others may write. Each is refused
// as stated, the server keeps answering, and its peak resident memory stays under 100 MB.
#include "bucket_test_client.h"
#include "cognito_test_client.h"
#include "library_test_client.h"
#include "local_deployment.h"
#include "raw_http.h"

#include <signing/post_policy.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends a korvel-local process requests that no ordinary client makes, using raw sockets where the
// exact bytes matter and the test clients elsewhere. One server, one user and the server's pid are
// set up first and shared by the request slots, which usually end by probing both ports with
// verifyStillServing(). After each test row cleanup() reads the peak resident memory from /proc;
// that peak never falls, so a row that passes the limit makes the later ones fail too. The two
// data directory slots start servers of their own, outside that memory check.
constexpr qint64 kMiB = 1024 * 1024;
// In kB, the unit /proc uses: 102400.
constexpr qint64 kMaxPeakKb = 100 * 1024;

// A figure of /proc/<pid>/<file> ("VmHWM:  1234 kB", "wchar: 5678"), or -1.
qint64 procFigure(qint64 pid, const char *file, const QString &name)
{
    // The io file can be opened only with sufficient rights over the process, which the test has
    // as the same user; otherwise the result is -1.
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // MultilineOption lets ^ match at the start of any line, so a name is found wherever it stands
    // in the file but not in the middle of another name.
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+)").arg(name), QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// korvel-local writes its pid first in its data directory's lock file.
qint64 serverPid(const LocalDeployment &local)
{
    // Text that is not a number converts to 0, so callers have to test for a positive pid and not
    // just for -1.
    QFile lock(QDir(local.dataDir()).filePath(QStringLiteral("korvel-local.lock")));
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : -1;
}

// A one-page PDF whose page is width x height points.
QByteArray pdfWithPage(double width, double height, const QByteArray &title)
{
    // The position in this list fixes the object number: entry 0 is object 1, and the references
    // such as "4 0 R" and the trailer's /Info 5 rely on that order. The height is printed in fixed
    // notation because 1e7 would otherwise come out as 1e+07, which is not a PDF number.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + ' ' +
            QByteArray::number(height, 'f', 0) + "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Title (" + title + ") /Author (Hostile Tester) >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of its first byte; object 1
        // starts at 9, right after the header line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table also counts the free entry 0, so five objects give a size of 6.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Entries are exactly 20 bytes long, as the format demands: offset 9 becomes ten digits,
    // 0000000009, followed by the ten characters of the suffix.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

class LocalHostileRequestsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<LibraryTestClient> m_library;
    LibraryUser m_user;
    // Stays valid because no slot restarts the shared server. A new process would have its own
    // pid, and its memory and write counters would begin again.
    qint64 m_pid = -1;
    // Gives each refused host its own e-mail address, since the check ends by really signing that
    // address up.
    int m_signUps = 0;

    QByteArray mainHost() const { return "127.0.0.1:" + QByteArray::number(m_local->mainPort()); }
    QByteArray bucketHost() const { return "127.0.0.1:" + QByteArray::number(m_local->bucketPort()); }

    // A quick request every listener must still answer.
    void verifyStillServing()
    {
        // Covers a page and a signed-in GraphQL query on the main port, then the bucket port,
        // where 403 is the right answer to an unsigned GET. A QVERIFY that fails here leaves this
        // helper only: the failure is recorded, but the calling slot runs on.
        RawHttp main;
        QVERIFY(main.connect(m_local->mainPort()));
        QVERIFY(main.write(RawHttp::head("GET", "/notion-link/", mainHost())));
        QCOMPARE(main.readAnswer(10000).status, 200);
        QCOMPARE(m_library->listBooks(m_user.token()).status, 200);
        RawHttp bucket;
        QVERIFY(bucket.connect(m_local->bucketPort()));
        QVERIFY(bucket.write(RawHttp::head("GET", "/v1/someone/x.epub", bucketHost())));
        QCOMPARE(bucket.readAnswer(10000).status, 403);
    }

    void verifyPeakMemory()
    {
        const qint64 peak = procFigure(m_pid, "status", QStringLiteral("VmHWM"));
        // Catches the -1 of an unreadable file, which would otherwise pass as being below the
        // limit.
        QVERIFY2(peak > 0, "cannot read the server's memory figures");
        QVERIFY2(peak < kMaxPeakKb, qPrintable(QStringLiteral("peak resident memory %1 kB").arg(peak)));
    }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_library = std::make_unique<LibraryTestClient>(*m_local, *m_cognito);
        const auto user = m_library->newUser(QStringLiteral("hostile@example.com"));
        QVERIFY(user);
        m_user = *user;
        // Read after start() has succeeded, when the lock file holds the pid of the running
        // server.
        m_pid = serverPid(*m_local);
        QVERIFY(m_pid > 0);
    }

    void cleanup()
    {
        verifyPeakMemory();
    }

    void cleanupTestCase()
    {
        qInfo("server peak resident memory: %lld kB", procFigure(m_pid, "status", QStringLiteral("VmHWM")));
    }

    // The head alone is sent: the answer must come without the body ever being read.
    void refusedBeforeTheBody_data()
    {
        QTest::addColumn<bool>("bucket");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("bodyHeader"); // "Content-Length: N" or "Transfer-Encoding: chunked"
        QTest::addColumn<int>("status");
        // Left empty for the main port, whose answers are checked by status alone.
        QTest::addColumn<QString>("s3Code");
        // These sizes are only announced, so the test itself never needs the memory or the time to
        // send them.
        const QByteArray huge = "Content-Length: 600000000";
        const QByteArray chunked = "Transfer-Encoding: chunked";
        QTest::newRow("graphql, 600 MB") << false << QByteArray("POST") << QByteArray("/graphql") << huge << 413 << "";
        QTest::newRow("graphql, chunked") << false << QByteArray("POST") << QByteArray("/graphql") << chunked << 411
                                          << "";
        // Without a length and without chunking the request is answered like a chunked one: 411,
        // because the size is not known beforehand.
        QTest::newRow("graphql, no length") << false << QByteArray("POST") << QByteArray("/graphql") << QByteArray()
                                            << 411 << "";
        QTest::newRow("user pool, 600 MB") << false << QByteArray("POST") << QByteArray("/") << huge << 413 << "";
        QTest::newRow("user pool, chunked") << false << QByteArray("POST") << QByteArray("/") << chunked << 411 << "";
        QTest::newRow("pinpoint, 600 MB") << false << QByteArray("POST") << QByteArray("/v1/apps/a/events") << huge
                                          << 413 << "";
        QTest::newRow("notion token, chunked") << false << QByteArray("POST") << QByteArray("/v1/oauth/token")
                                               << chunked << 411 << "";
        // No particular route is meant here; the announced size is still expected to decide the
        // answer.
        QTest::newRow("main, PUT elsewhere") << false << QByteArray("PUT") << QByteArray("/anything") << huge << 413
                                             << "";
        const QByteArray object = "/v1/someone/book.epub";
        // The rows using this size expect 405, so the method and path must be judged before the
        // length.
        const QByteArray big = "Content-Length: 400000000";
        QTest::newRow("bucket, PUT object") << true << QByteArray("PUT") << object << big << 405 << "MethodNotAllowed";
        QTest::newRow("bucket, DELETE object") << true << QByteArray("DELETE") << object << big << 405
                                               << "MethodNotAllowed";
        QTest::newRow("bucket, POST object") << true << QByteArray("POST") << object << big << 405 << "MethodNotAllowed";
        QTest::newRow("bucket, PATCH root") << true << QByteArray("PATCH") << QByteArray("/") << big << 405
                                            << "MethodNotAllowed";
        QTest::newRow("bucket, PUT path-style") << true << QByteArray("PUT") << QByteArray("/korvel-library/x") << big
                                                << 405 << "MethodNotAllowed";
        // A POST to the root is the upload itself, so here the size is what gets refused, with an
        // S3 error code.
        QTest::newRow("bucket, upload over every allowance")
            << true << QByteArray("POST") << QByteArray("/") << QByteArray("Content-Length: 900000000") << 400
            << "EntityTooLarge";
        QTest::newRow("bucket, chunked upload") << true << QByteArray("POST") << QByteArray("/korvel-library") << chunked
                                                << 411 << "MissingContentLength";
    }

    void refusedBeforeTheBody()
    {
        QFETCH(bool, bucket);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, bodyHeader);
        QFETCH(int, status);
        QFETCH(QString, s3Code);
        // The multipart type goes to the rows at the bucket's root. The chunked upload row is sent
        // as JSON, so its 411 must not depend on the content type.
        QList<std::pair<QByteArray, QByteArray>> headers{
            {"Content-Type", path == "/" && bucket ? "multipart/form-data; boundary=x" : "application/json"}};
        // Splits at the first colon into name and value; the row without a length adds no header
        // at all.
        if (!bodyHeader.isEmpty())
            headers.append({bodyHeader.left(bodyHeader.indexOf(':')), bodyHeader.mid(bodyHeader.indexOf(':') + 1).trimmed()});
        RawHttp http;
        QVERIFY(http.connect(bucket ? m_local->bucketPort() : m_local->mainPort()));
        QVERIFY(http.write(RawHttp::head(method, path, bucket ? bucketHost() : mainHost(), headers)));
        // Chunk sizes are hexadecimal, so 10000000 announces 268,435,456 bytes, of which 64 KiB
        // follow. A server that collected the whole chunk would still be waiting when the read
        // below times out.
        if (bodyHeader.startsWith("Transfer"))
            QVERIFY(http.write("10000000\r\n" + QByteArray(64 * 1024, 'a'))); // a 256 MiB chunk begins
        const RawAnswer answer = http.readAnswer(5000);
        QVERIFY2(answer.status == status, answer.describe().constData());
        if (!s3Code.isEmpty())
            QVERIFY2(answer.body.contains("<Code>" + s3Code.toLatin1() + "</Code>"), answer.body.constData());
        // The body was never read, so on a connection kept open its bytes would be taken for the
        // next request.
        QCOMPARE(answer.header("connection").toLower(), QByteArray("close"));
        verifyStillServing();
    }

    void foreignHostsAreRefused_data()
    {
        QTest::addColumn<bool>("bucket");
        QTest::addColumn<QByteArray>("host"); // PORT: the listener's port, OTHER: another one (a relay's)
        QTest::addColumn<bool>("accepted");
        QTest::newRow("rebound name") << false << QByteArray("attacker.example:PORT") << false;
        QTest::newRow("name without port") << false << QByteArray("attacker.example") << false;
        // Begins with the loopback address, so a check that compares prefixes would let it in.
        QTest::newRow("loopback look-alike") << false << QByteArray("127.0.0.1.attacker.example:PORT") << false;
        QTest::newRow("loopback look-alike, no port") << false << QByteArray("127.0.0.1.attacker.example") << false;
        // The value carries its own line break, which puts a second Host line into the request
        // head.
        QTest::newRow("two hosts") << false << QByteArray("127.0.0.1:PORT\r\nHost: attacker.example") << false;
        QTest::newRow("no host") << false << QByteArray() << false;
        QTest::newRow("bucket, rebound name") << true << QByteArray("attacker.example:PORT") << false;
        QTest::newRow("bucket, user name") << true << QByteArray("user@127.0.0.1:PORT") << false;
        QTest::newRow("127.0.0.1") << false << QByteArray("127.0.0.1:PORT") << true;
        QTest::newRow("localhost") << false << QByteArray("localhost:PORT") << true;
        // Host names are compared without regard to case.
        QTest::newRow("LOCALHOST") << false << QByteArray("LOCALHOST:PORT") << true;
        QTest::newRow("[::1]") << false << QByteArray("[::1]:PORT") << true;
        QTest::newRow("bucket, localhost") << true << QByteArray("localhost:PORT") << true;
        // A port other than the listener's own is accepted as long as the name is a loopback one.
        QTest::newRow("a relay's port") << false << QByteArray("127.0.0.1:OTHER") << true;
        QTest::newRow("no port") << false << QByteArray("localhost") << true;
    }

    void foreignHostsAreRefused()
    {
        QFETCH(bool, bucket);
        QFETCH(QByteArray, host);
        QFETCH(bool, accepted);
        const int port = bucket ? m_local->bucketPort() : m_local->mainPort();
        const int other = bucket ? m_local->mainPort() : m_local->bucketPort();
        // QFETCH made a local copy, so the placeholders can be replaced in place; rows without one
        // are left as they are.
        host.replace("PORT", QByteArray::number(port)).replace("OTHER", QByteArray::number(other));
        RawHttp http;
        QVERIFY(http.connect(port));
        // The landing page of the Notion stand-in, or an object of the bucket.
        const QByteArray path = bucket ? "/v1/someone/x.epub" : "/notion-link/";
        QVERIFY(http.write(RawHttp::head("GET", path, host)));
        const RawAnswer answer = http.readAnswer(5000);
        QVERIFY2(answer.status != 0, "no answer");
        // For the bucket, 403 counts as accepted: the request got past the host check and was
        // refused for having no signature. A refused host gets 421 on either port.
        if (accepted)
            QVERIFY2(answer.status == (bucket ? 403 : 200), answer.describe().constData());
        else
            QVERIFY2(answer.status == 421, answer.describe().constData());

        // A sign-up through a foreign name creates nothing.
        if (!accepted && !bucket) {
            const QString email = QStringLiteral("rebound-%1@example.com").arg(++m_signUps);
            RawHttp signUp;
            QVERIFY(signUp.connect(port));
            // The body is a complete sign-up with the real client id, so the Host header is the
            // one thing wrong with it.
            const QByteArray body = QJsonDocument(QJsonObject{{"ClientId", m_cognito->clientId()},
                                                              {"Username", email},
                                                              {"Password", "Corr3ctHorse"}})
                                        .toJson(QJsonDocument::Compact);
            QVERIFY(signUp.write(RawHttp::head("POST", "/", host,
                                               {{"Content-Type", "application/x-amz-json-1.1"},
                                                {"X-Amz-Target", "AWSCognitoIdentityProviderService.SignUp"},
                                                {"Content-Length", QByteArray::number(body.size())}}) +
                                 body));
            QCOMPARE(signUp.readAnswer(5000).status, 421);
            // The same address is now signed up through the ordinary client, which would fail if
            // the refused request had created the account.
            const AwsReply free = m_cognito->signUp(email, QStringLiteral("Corr3ctHorse"));
            QVERIFY2(free.ok(), qPrintable(free.describe())); // the name was still free
        }
    }

    void deepGraphqlIsAnError_data()
    {
        QTest::addColumn<QString>("query");
        const auto repeat = [](const QString &piece, int times) { return piece.repeated(times); };
        // 100,001 characters with no closing brace, so a parser that recursed for each level would
        // go 50,001 calls deep before finding the error.
        QTest::newRow("100 KB of {a{a{") << QStringLiteral("{") + repeat(QStringLiteral("a{"), 50000);
        // The braces balance here, unlike in the row above, and the nesting is far shallower.
        QTest::newRow("33 selection sets") << QStringLiteral("query ") + repeat(QStringLiteral("{listBooks"), 33) +
                                                 repeat(QStringLiteral("}"), 33);
        QTest::newRow("nested list argument")
            << QStringLiteral("{listBooks(limit: %1 1 %2) { items { title } } }")
                   .arg(repeat(QStringLiteral("["), 20000), repeat(QStringLiteral("]"), 20000));
        // The objects are opened 20,000 times and never closed, while the list rows around this
        // one are balanced.
        QTest::newRow("nested object argument")
            << QStringLiteral("mutation { createBook(input: %1) { title } }").arg(repeat(QStringLiteral("{a:"), 20000));
        QTest::newRow("nested variable type")
            << QStringLiteral("query Q($v: %1Int%2) { listBooks { items { title } } }")
                   .arg(repeat(QStringLiteral("["), 20000), repeat(QStringLiteral("]"), 20000));
        // Flat instead of deep: 25,000 repetitions of six characters test the length of a
        // document, not its nesting.
        QTest::newRow("150 KB document")
            << QStringLiteral("{ listBooks { items { %1 } } }").arg(repeat(QStringLiteral("title "), 25000));
    }

    void deepGraphqlIsAnError()
    {
        QFETCH(QString, query);
        const QByteArray body = QJsonDocument(QJsonObject{{"query", query}}).toJson(QJsonDocument::Compact);
        // Sent with a valid token, so that the query is refused for itself and not for a missing
        // sign-in.
        const GraphqlReply reply = m_library->post(body, m_user.token().toUtf8());
        // GraphQL errors may come with status 200, so the errors list is what decides.
        QVERIFY2(reply.status == 400 || reply.status == 200, qPrintable(reply.describe()));
        QVERIFY2(!reply.errors().isEmpty(), qPrintable(reply.describe()));
        // An absent field reads as undefined, for which isNull() is false, so absence needs its
        // own test.
        QVERIFY(reply.body.value(QStringLiteral("data")).isNull() || !reply.body.contains(QStringLiteral("data")));
        verifyStillServing();
    }

    // Content past the policy's content-length-range is neither written nor kept. A modest
    // overshoot is read to its end, so the client reads the answer; a large one is cut off.
    void oversizeUploadStopsWriting_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("answerRead");
        QTest::newRow("4 MiB for 1000 bytes") << 4 * kMiB << true;
        QTest::newRow("64 MiB for 1000 bytes") << 64 * kMiB << false;
    }

    void oversizeUploadStopsWriting()
    {
        QFETCH(qint64, size);
        QFETCH(bool, answerRead);
        const QString key = LibraryTestClient::keyFor(m_user.sub, QStringLiteral("oversize.pdf"));
        // The policy is properly signed for the user's own key and allows 1000 bytes, which leaves
        // the size as the reason for refusal.
        const Policy policy =
            Policy::fromS3PresignedPost(key, m_user.credentials.accessKeyId, 1000, m_user.credentials.sessionToken,
                                        QStringLiteral("application/pdf"), QDateTime::currentDateTimeUtc());
        const UploadForm form = UploadForm::forPolicy(policy, m_user.credentials.secretAccessKey, {},
                                                      QStringLiteral("oversize.pdf"));
        const QByteArray fields = form.bodyBeforeContent();
        // The announced length is the true one for the whole form, so the request is not refused
        // as malformed or cut short.
        const qint64 contentLength = fields.size() + size + UploadForm::bodyAfterContent().size();
        // wchar counts the bytes a process has passed to write calls since it started, so the
        // difference between two readings shows what this upload caused.
        const qint64 writtenBefore = procFigure(m_pid, "io", QStringLiteral("wchar"));
        QVERIFY(writtenBefore >= 0);

        RawHttp http;
        QVERIFY(http.connect(m_local->bucketPort()));
        QVERIFY(http.write(RawHttp::head("POST", "/", bucketHost(),
                                         {{"Content-Type", UploadForm::contentType()},
                                          {"Content-Length", QByteArray::number(contentLength)}}) +
                           fields));
        const QByteArray piece(kMiB, 'x');
        bool sentAll = true;
        // Stops as soon as an answer is waiting or a write fails. The 4 MiB row needs four pieces
        // and must get through them all; the 64 MiB row may end early.
        for (qint64 sent = 0; sent < size && sentAll; sent += piece.size())
            sentAll = !http.answerWaiting() && http.write(piece, 5000);
        if (sentAll)
            sentAll = http.write(UploadForm::bodyAfterContent());
        const RawAnswer answer = http.readAnswer(30000);
        if (answerRead) {
            QVERIFY2(sentAll && answer.status == 400, answer.describe().constData());
            QVERIFY2(answer.body.contains("<Code>EntityTooLarge</Code>"), answer.body.constData());
        } else {
            // Status 0 is allowed for the large upload: closing a connection with unread data can
            // reset it, and the answer may be lost on the way.
            QVERIFY2(answer.status == 400 || answer.status == 0, answer.describe().constData());
        }

        const qint64 written = procFigure(m_pid, "io", QStringLiteral("wchar")) - writtenBefore;
        // Keeping even the smaller upload would add 4 MiB. The bound is well above 1000 bytes
        // because wchar counts other writes of the server as well.
        QVERIFY2(written < kMiB, qPrintable(QStringLiteral("%1 bytes written").arg(written)));
        const QDir objects(QDir(m_local->dataDir()).filePath(QStringLiteral("objects")));
        // The names begin with a dot, so they are listed only with QDir::Hidden. The check is
        // repeated for up to ten seconds, since the removal may come after the answer.
        QTRY_VERIFY_WITH_TIMEOUT(objects.entryList({QStringLiteral(".upload-*")}, QDir::Files | QDir::Hidden).isEmpty(),
                                 10000);
        // Asked with the owner's credentials, so 404 means that there is no object, not that
        // access was denied.
        QCOMPARE(m_library->download(m_user.credentials, key), 404);
        verifyStillServing();
    }

    void hugePagePdfHasNoCover()
    {
        // The page is 2 points wide and 10,000,000 tall, so a limit on the width alone would not
        // catch it. The book must still be added with its title, and cleanup() then checks what
        // reading it cost in memory.
        const GraphqlReply added = m_library->addBook(m_user, QStringLiteral("Tall.pdf"),
                                                      pdfWithPage(2, 1e7, "Tall"), QStringLiteral("application/pdf"));
        QVERIFY2(added.ok(), qPrintable(added.describe()));
        const QJsonValue book = added.data(QStringLiteral("createBook"));
        QCOMPARE(book[QStringLiteral("title")].toString(), QStringLiteral("Tall"));
        // The field must be present and null; a missing one would be undefined and fail here.
        QVERIFY(book[QStringLiteral("coverFile")].isNull());

        // An ordinary page still gets its cover.
        const GraphqlReply letter = m_library->addBook(m_user, QStringLiteral("Letter.pdf"),
                                                       pdfWithPage(612, 792, "Letter"), QStringLiteral("application/pdf"));
        QVERIFY2(letter.ok(), qPrintable(letter.describe()));
        QVERIFY(letter.data(QStringLiteral("createBook"))[QStringLiteral("coverFile")].isObject());
        verifyStillServing();
    }

    void dataDirectoryBecomesOwnerOnly()
    {
        QTemporaryDir dir;
        // QTemporaryDir creates its directory for the owner alone, so the wide permissions have to
        // be set explicitly.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        LocalDeployment local({}, dir.path());
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(dir.path()).constData(), &status) == 0);
        // The mask drops the file type bits from st_mode, leaving the permissions to compare.
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
        QVERIFY(local.stop());
    }

    void dataDirectoryOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("giving a directory to another user needs root");
        QTemporaryDir dir;
        // The test runs as root here, and root can still open the directory. The refusal therefore
        // has to come from comparing the owner, not from a failed access.
        QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534) == 0);
        LocalDeployment local({}, dir.path());
        QVERIFY(!local.start());
        QVERIFY2(local.consoleOutput().contains(QStringLiteral("belongs to another user")),
                 qPrintable(local.consoleOutput()));
        // The refusal must come before the server creates its database in the foreign directory.
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("korvel-local.sqlite"))));
    }
};

QTEST_GUILESS_MAIN(LocalHostileRequestsTest)
#include "tst_local_hostile_requests.moc"

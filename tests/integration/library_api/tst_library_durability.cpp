// A korvel-local killed (SIGKILL) while highlights are being written comes back with a
// consistent store: every highlight it lists is whole, none is listed twice, and SQLite finds
// nothing wrong with the file.
#include "library_fixtures.h"
#include "library_test_client.h"
#include "local_deployment.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Posts a burst of createHighlight mutations, kills the server from inside the reply handler when
// the twentieth answer arrives, and restarts it on the same directory. The fields of a highlight
// are all derived from one number, so a listed item can be checked for wholeness against itself.
// The restarted server must list at least what was acknowledged and still accept a new highlight.
// The database file is opened directly once that server has stopped.
class LibraryDurabilityTest : public QObject
{
    Q_OBJECT

private slots:
    void killDuringHighlightWrites()
    {
        QTemporaryDir dir;
        LocalDeployment local({}, dir.path());
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient cognito(local);
        LibraryTestClient api(local, cognito);
        const auto user = api.newUser(QStringLiteral("writer@example.com"));
        QVERIFY(user);
        const QString book = QStringLiteral("Busy.epub");
        QVERIFY(api.addBook(*user, book, LibraryFixtures::epub("Busy", "A", ""), "application/epub+zip").ok());

        const QString document = QStringLiteral(
            "mutation CreateHighlight($input: CreateHighlightInput!) { createHighlight(input: $input) { highlightId } }");
        // Far more are sent than are awaited, so that writes are still under way or queued when
        // the kill comes.
        constexpr int kSent = 150;
        constexpr int kKillAfter = 20;
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(local.deployment().value("apiUrl").toString()));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", user->token().toUtf8());
        QEventLoop loop;
        int answered = 0;
        int stored = 0; // answered with the new highlight
        QList<QNetworkReply *> replies;
        for (int i = 0; i < kSent; ++i) {
            // For i = 2 the position is (2000,2999). The text is repeated fifty times so that a
            // cut-off value would show.
            const QJsonObject input{{"fileName", book},
                                    {"author", QStringLiteral("Author %1").arg(i)},
                                    {"title", QStringLiteral("Title %1").arg(i)},
                                    {"position", QStringLiteral("(%1,%2)").arg(i * 1000).arg(i * 1000 + 999)},
                                    {"type", "DURATION_MILLIS"},
                                    {"text", QStringLiteral("highlight %1 ").arg(i).repeated(50)}};
            const QJsonObject body{{"query", document}, {"operationName", "CreateHighlight"},
                                   {"variables", QJsonObject{{"input", input}}}};
            // post() returns at once and nothing is answered until the event loop runs, so all the
            // requests are queued before the first handler can fire.
            QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
            replies.append(reply);
            // The reply pointer is copied because it belongs to one pass of the loop; the counters
            // are shared by reference.
            connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
                // Counted before the kill test, so the answer that triggers the kill is included.
                if (!answer["data"]["createHighlight"]["highlightId"].toString().isEmpty())
                    ++stored;
                // Equality makes the kill happen once. The abort() calls further down also emit
                // finished and run this handler again, with the count already past twenty.
                if (++answered == kKillAfter) {
                    local.kill();
                    loop.quit();
                }
            });
        }
        // Ends the wait after two minutes if too few answers come; the check on answered then
        // fails instead of hanging.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(answered >= kKillAfter);
        QVERIFY(!local.isRunning());
        for (QNetworkReply *reply : replies)
            reply->abort();
        qDeleteAll(replies);

        QVERIFY2(local.start(), qPrintable(local.errorString()));
        // A restart listens on new ports; the tokens stay good.
        CognitoTestClient cognitoAgain(local);
        LibraryTestClient apiAgain(local, cognitoAgain);
        const GraphqlReply listed = apiAgain.listHighlights(user->token());
        QVERIFY2(listed.ok(), qPrintable(listed.describe()));
        const QJsonArray items = listed.data("listHighlights")["items"].toArray();
        QVERIFY(stored >= kKillAfter); // every answer before the kill was a stored highlight
        // A highlight can be committed while its answer is lost in the kill, so the list may be
        // longer than stored, though never longer than what was sent.
        QVERIFY(items.size() >= stored && items.size() <= kSent);
        qInfo("%lld of %d highlights were stored when the server was killed", qlonglong(items.size()), kSent);
        QSet<QString> ids;
        QSet<int> numbers;
        for (const QJsonValue &item : items) {
            // "Author 17" gives 17, and the other fields must then carry the same number.
            const int n = item["author"].toString().section(u' ', 1).toInt();
            QCOMPARE(item["title"].toString(), QStringLiteral("Title %1").arg(n));
            QCOMPARE(item["position"].toString(), QStringLiteral("(%1,%2)").arg(n * 1000).arg(n * 1000 + 999));
            QCOMPARE(item["text"].toString(), QStringLiteral("highlight %1 ").arg(n).repeated(50));
            QCOMPARE(item["fileName"].toString(), book);
            ids.insert(item["highlightId"].toString());
            numbers.insert(n);
        }
        // Distinct ids show that no row is listed twice; distinct numbers show that no request was
        // stored twice under two ids.
        QCOMPARE(ids.size(), items.size());
        QCOMPARE(numbers.size(), items.size());
        QVERIFY(apiAgain.createHighlight(user->token(), book, "CFI", "after", "after the restart").ok());
        QVERIFY(local.stop());

        {
            // The connection and its queries live in this block because removeDatabase() expects
            // that nothing uses the connection any more.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dir.filePath(QStringLiteral("korvel-local.sqlite")));
            QVERIFY(db.open());
            QSqlQuery integrity(QStringLiteral("PRAGMA integrity_check"), db);
            QVERIFY(integrity.next());
            QCOMPARE(integrity.value(0).toString(), QStringLiteral("ok"));
            QSqlQuery orphans(QStringLiteral("PRAGMA foreign_key_check"), db);
            QVERIFY(!orphans.next());
            QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM library_highlights"), db);
            QVERIFY(count.next());
            // One more than was listed, for the highlight created after the restart.
            QCOMPARE(count.value(0).toInt(), items.size() + 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
};

QTEST_GUILESS_MAIN(LibraryDurabilityTest)
#include "tst_library_durability.moc"

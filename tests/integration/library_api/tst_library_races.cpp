// Changes that race: an item registered while the same item is being deleted, an object
// uploaded again between a deletion and the emptying of its trash, and downloads while the
// object is being replaced. Whatever the interleaving, a listed item has its file, the
// storage figure counts what is listed, a re-upload survives, and every download's bytes
// are the ones its ETag names.
#include "bucket_test_client.h"
#include "library_books.h"
#include "library_fixtures.h"
#include "library_store.h"
#include "library_test_client.h"
#include "local_deployment.h"
#include "object_store.h"
#include "store.h"
#include "user_directory.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

class LibraryRacesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<LibraryTestClient> m_library;
    LibraryUser m_user;

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_library = std::make_unique<LibraryTestClient>(*m_local, *m_cognito);
        const auto user = m_library->newUser(QStringLiteral("racer@example.com"));
        QVERIFY(user);
        m_user = *user;
    }

    // CreateBook of an item (slow: it reads the PDF and draws its cover) while DeleteBook of
    // that item lands at a different moment each round.
    void createWhileDeleting()
    {
        const QString name = QStringLiteral("Race.pdf");
        const QString key = LibraryTestClient::keyFor(m_user.sub, name);
        const QByteArray pdf = LibraryFixtures::pdf(QStringLiteral("Race"), QStringLiteral("Tester"));
        for (int round = 0; round < 16; ++round) {
            QVERIFY(m_library->addBook(m_user, name, pdf, QStringLiteral("application/pdf")).ok());
            GraphqlReply created;
            QThread *creator = QThread::create([&] {
                LibraryTestClient client(*m_local, *m_cognito);
                created = client.createBook(m_user.token(), name, key);
            });
            creator->start();
            QThread::msleep(round * 3);
            const GraphqlReply deleted = m_library->deleteBook(m_user.token(), name);
            QVERIFY(creator->wait(60000));
            delete creator;
            QVERIFY2(deleted.status == 200 && created.status == 200, qPrintable(deleted.describe() + created.describe()));

            qint64 listedBytes = 0;
            for (const QJsonValue &item : m_library->listBooks(m_user.token()).data("listBooks")["items"].toArray()) {
                QByteArray bytes;
                QCOMPARE(m_library->download(m_user.credentials, item["bookFile"]["key"].toString(), &bytes), 200);
                listedBytes += bytes.size();
                if (item["coverFile"].isObject())
                    QCOMPARE(m_library->download(m_user.credentials, item["coverFile"]["key"].toString()), 200);
            }
            QCOMPARE(m_library->storageUsed(m_user), listedBytes);
            if (listedBytes > 0) // created after the deletion: start the next round without it
                QVERIFY(m_library->deleteBook(m_user.token(), name).ok());
        }
    }

    // A deletion commits, the same key is uploaded again, then the trash is emptied (here:
    // the start-up recovery that empties what a kill left in the trash).
    void trashKeepsAnObjectUploadedAgain()
    {
        QTemporaryDir dir;
        Store store(dir.filePath(QStringLiteral("store.sqlite")));
        UserDirectory users(store);
        ObjectStore objects(store, dir.path());
        LibraryStore library(store);
        LibraryBooks books(library, objects, users);
        const QString owner = QStringLiteral("0f6a4c1e-1111-4222-8333-944445555666");
        const QString key = LibraryBooks::ownerPrefix(owner) + QStringLiteral("Again.epub");

        const auto first = objects.putBytes(key, "first upload", QStringLiteral("application/epub+zip"));
        QVERIFY(first);
        LibraryBook book;
        book.fileName = QStringLiteral("Again.epub");
        book.type = QStringLiteral("EPUB");
        book.title = QStringLiteral("Again");
        book.author = QStringLiteral("Someone");
        book.bookKey = key;
        book.bookSize = first->size;
        library.saveBook(owner, book, 1000);
        QVERIFY(library.removeBook(owner, book.fileName)); // the key goes to the trash
        const auto second = objects.putBytes(key, "uploaded again", QStringLiteral("application/epub+zip"));
        QVERIFY(second);

        books.recover();
        const auto kept = objects.find(key);
        QVERIFY2(kept, "the object uploaded after the deletion was removed with the trash");
        QCOMPARE(kept->etag, second->etag);
    }

    // Downloads during replacements: each answer's bytes are the ones its ETag names.
    void downloadsNeverMixVersions()
    {
        const QString key = LibraryTestClient::keyFor(m_user.sub, QStringLiteral("Replaced.epub"));
        const QList<QByteArray> versions{QByteArray(256 * 1024, 'a'), QByteArray(128 * 1024, 'b'),
                                         QByteArray(192 * 1024, 'c')};
        QCOMPARE(m_library->upload(m_user.credentials, key, versions[0], QStringLiteral("application/epub+zip")), 204);
        std::atomic<bool> replacing{true};
        QThread *replacer = QThread::create([&] {
            LibraryTestClient client(*m_local, *m_cognito);
            for (int i = 1; replacing; ++i)
                client.upload(m_user.credentials, key, versions[i % versions.size()], QStringLiteral("application/epub+zip"));
        });
        replacer->start();
        BucketTestClient bucket(*m_local);
        int checked = 0;
        for (; checked < 150; ++checked) {
            const HttpResult got = bucket.get(key, m_user.credentials);
            if (got.status != 200)
                break;
            const QByteArray md5 = QCryptographicHash::hash(got.body, QCryptographicHash::Md5).toHex();
            if (got.header("etag") != '"' + md5 + '"' || !versions.contains(got.body))
                break;
        }
        replacing = false;
        QVERIFY(replacer->wait(60000));
        delete replacer;
        QCOMPARE(checked, 150);
    }
};

QTEST_GUILESS_MAIN(LibraryRacesTest)
#include "tst_library_races.moc"

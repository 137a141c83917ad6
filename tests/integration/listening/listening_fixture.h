#pragma once

#include "local_deployment.h"

#include "core/deployment_settings.h"
#include "models/book.h"
#include "screens/listen/listen_services.h"
#include "utils/s3.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class BookProvider;
class BookService;
class Clock;
class CountingLibrary;
class HighlightProvider;
class HttpClient;
class PreferencesStore;
class S3CacheManager;
class UserService;

// korvel-local with its demo library (--seed-demo) and the app's own library stack over
// it, signed in as the demo account: UserService, BookService with a file cache in a
// temporary directory, the two providers (bookmark writes counted), and the services the
// player screen takes, whose signed headers are recorded as they are made.
struct ListeningFixture
{
    explicit ListeningFixture(QStringList extraArguments = {});
    ~ListeningFixture();

    // Starts the server and signs the demo account in.
    bool start();
    // The demo audiobook as the library lists it now.
    Book audiobook() const;
    // What ListenPageState takes, with mpv's null audio output.
    ListenServices services(std::shared_ptr<Clock> clock);
    int bookmarkWrites() const;

    LocalDeployment local;
    QTemporaryDir dir;
    DeploymentSettings deployment;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<UserService> users;
    std::shared_ptr<S3CacheManager> cache;
    std::shared_ptr<BookService> books;
    std::shared_ptr<CountingLibrary> library;
    std::unique_ptr<BookProvider> bookProvider;
    std::unique_ptr<HighlightProvider> highlightProvider;

    // The credentials the player's stream signed each request with, in order (test memory
    // only).
    QList<AwsCredentials> streamCredentials;
    // When set, the stream has no credentials: its requests go out without a signature.
    bool withholdSignatures = false;
};

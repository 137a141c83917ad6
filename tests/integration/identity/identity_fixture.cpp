/*
 * Runs a local server beside preference and secret stores that outlive any single service.
 * Services made one after another share those stores, so a later one finds the session an earlier
 * one kept.
 */
#include "identity_fixture.h"

#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QTest>

// Opening the preferences file needs dir, which the header therefore declares before preferences.
IdentityFixture::IdentityFixture(QStringList serverArguments)
    : local(std::move(serverArguments)), preferences(PreferencesStore::openFile(dir.filePath("preferences.ini"))),
      secrets(std::make_shared<MemorySecretStore>())
{
}

bool IdentityFixture::start()
{
    return local.start();
}

std::unique_ptr<UserService> IdentityFixture::makeService(std::shared_ptr<Clock> clock)
{
    return std::make_unique<UserService>(DeploymentSettings::fromFile(local.deploymentFile()),
                                         std::make_shared<HttpClient>(10000), preferences, secrets,
                                         clock ? clock : Clock::system());
}

// A failed QVERIFY returns from this helper only; the calling test carries on.
void IdentityFixture::createAccount(UserService &service, const QString &email, const QString &password)
{
    syncWait(service.signUp(email, password, QStringLiteral("Reader")));
    const QString code = local.latestCode(email, QStringLiteral("confirm_sign_up"));
    QVERIFY(!code.isEmpty());
    QVERIFY(syncWait(service.confirmAccount(email, code)));
}

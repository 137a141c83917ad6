#pragma once

#include "models/user.h"
#include "settings_actions.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "service/notion_service.h"
class SettingsProvider;

// The settings tab: the freshly fetched user (storage use, Notion grant), the settings
// it shows and toggles, the Notion link and unlink, and sign-out. The sections and
// sign-out are always there; what needs the user waits for a fetch (progress), keeps
// the last user while fetching again, and says why with "Retry" when a fetch fails.
// Every Notion code exchange that ends, even after its page was left, fetches the user.
class SettingsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool userLoaded READ isUserLoaded NOTIFY userChanged)
    Q_PROPERTY(bool fetchingUser READ isFetchingUser NOTIFY userChanged)
    Q_PROPERTY(QString userFailure READ userFailure NOTIFY userChanged)
    Q_PROPERTY(QString storageText READ storageText NOTIFY userChanged)
    Q_PROPERTY(QString keptText READ keptText NOTIFY keptChanged)
    Q_PROPERTY(bool notionLinked READ isNotionLinked NOTIFY userChanged)
    Q_PROPERTY(QString themeName READ themeName NOTIFY settingsChanged)
    Q_PROPERTY(bool eInkMode READ eInkMode NOTIFY settingsChanged)
    Q_PROPERTY(bool androidTiles READ androidTiles CONSTANT)
    Q_PROPERTY(bool unlinking READ isUnlinking NOTIFY unlinkingChanged)
    Q_PROPERTY(NotionService *notionService READ notionService CONSTANT)
    Q_PROPERTY(QUrl themeScreen READ themeScreen CONSTANT)
    Q_PROPERTY(QUrl linkPage READ linkPage CONSTANT)

public:
    // Over the process's services and settings.
    explicit SettingsPageState(QObject *parent = nullptr);
    // Over the given collaborators (tests); takes ownership of `notion`.
    SettingsPageState(SettingsActions actions, SettingsProvider *settings, NotionService *notion,
                      QObject *parent = nullptr);

    bool isUserLoaded() const { return m_user.has_value(); }
    bool isFetchingUser() const { return m_fetching; }
    // Why the user could not be fetched (the last attempt); empty otherwise.
    QString userFailure() const { return m_userFailure; }
    QString storageText() const;
    bool isNotionLinked() const { return m_user && m_user->notionAuth.has_value(); }
    QString themeName() const;
    bool eInkMode() const;
    bool androidTiles() const;
    bool isUnlinking() const { return m_unlinking; }
    NotionService *notionService() const { return m_notion; }
    static QUrl themeScreen();
    // The link page of the running platform: the Android one on Android, the other on
    // every desktop platform.
    static QUrl linkPage();

    // Empty for 0 bytes, else the megabytes rounded up and " / 500 MB".
    static QString storageText(qint64 bytes);
    // What this computer keeps for reading offline: "Nothing yet", else its size.
    QString keptText() const;
    static QString keptText(qint64 bytes);
    // Removes every download from this computer (after the reader confirmed it).
    Q_INVOKABLE void removeKept();

    // The screen is shown: the first time, fetches the user and sends the "settings"
    // screen view (the tabs are built with the frame, before they are shown).
    Q_INVOKABLE void shown();
    // Fetches the user again; the last user stays shown until it answers.
    Q_INVOKABLE void refreshUser();
    Q_INVOKABLE void setEInkMode(bool value);
    // The "Sync to Notion" switch, whichever way it is flipped: the unlink dialog when
    // the user has a grant, else the link page.
    Q_INVOKABLE void toggleNotion();
    // "Yes" in the unlink dialog.
    Q_INVOKABLE void unlink();
    Q_INVOKABLE void signOut();

    QCoro::Task<> doRefreshUser();
    QCoro::Task<> doUnlink();

signals:
    void keptChanged();
    void userChanged();
    void settingsChanged();
    void unlinkingChanged();
    void unlinkDialogRequested();
    void linkPageRequested();
    // The unlink has been answered: the view closes the dialog.
    void unlinkFinished();

private:
    SettingsActions m_actions;
    QPointer<SettingsProvider> m_settings;
    NotionService *m_notion = nullptr;
    std::optional<User> m_user;
    int m_fetch = 0; // the last fetch started wins
    bool m_fetching = false;
    QString m_userFailure;
    bool m_unlinking = false;
    bool m_shown = false;
};

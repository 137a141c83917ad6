#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class BookProvider;

// The signed-in frame: which destination is shown, and the upload run started from it.
//
// Tabs: 0 Library, 2 Highlights, 3 Settings; 1 is the Upload action and never becomes
// the current tab. On Windows, choosing the current tab again asks the view to pop that
// tab's navigator to its first page; elsewhere it changes nothing.
//
// Upload: one run at a time (`uploading` from the tap until the run is over, whatever
// happens). The view opens the file picker when asked and hands back the chosen files
// (none when it was closed). The files go one after another; each one's name, percent
// and the number of files left are published while it is sent. A file whose storage
// POST or registration fails is remembered and the rest are still sent; one message
// tells the outcome.
//
// Files and folders dropped on the window start the same run without the picker: a
// folder brings the files in it and its subfolders, in name order; files Korvel cannot
// upload are named in the run's closing message rather than left out without a word.
class CustomMenuBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(bool uploading READ isUploading NOTIFY uploadingChanged)
    Q_PROPERTY(QString uploadFileName READ uploadFileName NOTIFY uploadProgressChanged)
    Q_PROPERTY(int uploadPercent READ uploadPercent NOTIFY uploadProgressChanged)
    Q_PROPERTY(int uploadFilesLeft READ uploadFilesLeft NOTIFY uploadProgressChanged)
    Q_PROPERTY(QString uploadStatus READ uploadStatus NOTIFY uploadProgressChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    Q_PROPERTY(QStringList fileGlobs READ fileGlobs CONSTANT)
    Q_PROPERTY(QUrl pickerFolder READ pickerFolder CONSTANT)
    Q_PROPERTY(bool platformPicker READ hasPlatformPicker CONSTANT)
    // The library shown could not be confirmed by the server (no network): since when it
    // is as it was.
    Q_PROPERTY(bool offline READ isOffline NOTIFY syncChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncChanged)

public:
    static constexpr qint64 maxFileBytes = 200'000'000;
    static constexpr qint64 maxUserBytes = 500'000'000;

    struct PickedFile
    {
        QString name;
        QString path;
        qint64 size = 0;
    };
    using CurrentUser = std::function<QCoro::Task<std::optional<User>>()>;

    // Over the app's UserService and BookProvider.
    explicit CustomMenuBarState(QObject *parent = nullptr);
    CustomMenuBarState(CurrentUser currentUser, BookProvider *books, QObject *parent = nullptr);

    int currentTab() const { return m_currentTab; }
    bool isUploading() const { return m_uploading; }
    QString uploadFileName() const { return m_fileName; }
    int uploadPercent() const { return m_percent; }
    int uploadFilesLeft() const { return m_filesLeft; }
    QString uploadStatus() const;
    QStringList nameFilters() const;
    static QStringList fileGlobs(); // the kinds of file that can be uploaded: "*.epub", ...
    QUrl pickerFolder() const;      // the user's documents folder, else the home folder
    // Whether the platform theme offers a file dialog of its own (GTK desktops, the desktop
    // portal, Windows): the view opens it then, else the app's own picker, since Qt Quick's
    // fallback dialog picks one file only.
    static bool hasPlatformPicker();

    bool isOffline() const;
    QString syncStatus() const;
    // Asks the library again (the offline line's "Retry").
    Q_INVOKABLE void retrySync();

    // A tap on destination `index` (the Upload entry included).
    Q_INVOKABLE void selectTab(int index);
    // The Upload entry: refused while a run is going on.
    Q_INVOKABLE void upload();
    // The picker's answer: the chosen files, or none when it was closed without a choice.
    Q_INVOKABLE void filesPicked(const QList<QUrl> &files);

    // The message that refuses these files for this user, or nothing when they may go:
    // the user's storage limit first, then the size of each file.
    static std::optional<QString> refusal(const QList<PickedFile> &files, qint64 storageUsedBytes);
    QCoro::Task<> run(QList<PickedFile> files, QStringList notUploadable = {});

    // What a drop brings: the files that can be uploaded, in the order dropped (a
    // folder's in name order), each once, and the names of the dropped files that cannot.
    struct Drop
    {
        QList<PickedFile> files;
        QStringList notUploadable;
    };
    static Drop sortDrop(const QList<QUrl> &urls);
    // Files and folders dropped on the window: uploaded as if picked; refused with a word
    // while a run is going on.
    Q_INVOKABLE void filesDropped(const QList<QUrl> &urls);
    // Whether a drag carrying these URLs would be taken (local files or folders).
    Q_INVOKABLE static bool acceptsDrop(const QList<QUrl> &urls);

signals:
    void currentTabChanged();
    void uploadingChanged();
    void uploadProgressChanged();
    void filePickerRequested();
    void popToRootRequested(int index);
    void syncChanged();

private:
    void setUploading(bool uploading);
    void setProgress(const QString &fileName, int percent, int filesLeft);

    CurrentUser m_currentUser;
    QPointer<BookProvider> m_books;
    int m_currentTab = 0;
    bool m_uploading = false;
    bool m_awaitingPicker = false; // only the picker opened by upload() may answer, once
    QString m_fileName;
    int m_percent = 0;
    int m_filesLeft = 0;
};

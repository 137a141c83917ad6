/*
 * Holds the menu bar's chosen tab, its offline note and the uploading of books. An upload starts
 * in one of two ways: upload() raises the busy state and asks the view for a file picker, whose
 * choice must come back through filesPicked(), or filesDropped() sorts what was dropped. Both lead
 * to run(), a coroutine that reads the account, checks the size limits and sends the files one
 * after another. m_uploading keeps a second upload from starting, and run() lowers it on every way
 * out. The object may be destroyed while run() waits, so run() follows it through a QPointer.
 */
#include "custom_menu_bar_state.h"

#include "core/fire_and_forget.h"
#include "core/platform.h"
#include "core/snack_bar.h"
#include "provider/book_provider.h"
#include "provider/root_objects.h"
#include "service/analytics_service.h"
#include "service/user_service.h"
#include "utils/covers.h"
#include "utils/text_format.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>

namespace {
QCoro::Task<std::optional<User>> liveCurrentUser()
{
    co_return co_await RootObjects::users().getCurrentUser();
}

bool isUploadable(const QString &fileName)
{
    for (const QString &glob : CustomMenuBarState::fileGlobs()) {
        // Dropping the star from the pattern leaves the ending, so "*.epub" is compared as ".epub"
        // and "Book.EPUB" matches too.
        if (fileName.endsWith(glob.mid(1), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The closing words of a run that left dropped files out: a few names, then a count.
QString notUploadableNote(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    // With seven names the first five are listed, followed by " and 2 more".
    constexpr qsizetype shown = 5;
    QString list = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        list += QStringLiteral(" and %1 more").arg(names.size() - shown);
    return QStringLiteral("Not uploaded, as only EPUB, PDF, MP3, M4A and M4B files can be: ") + list;
}
} // namespace

CustomMenuBarState::CustomMenuBarState(QObject *parent)
    : CustomMenuBarState(liveCurrentUser, RootObjects::books(), parent)
{
}

CustomMenuBarState::CustomMenuBarState(CurrentUser currentUser, BookProvider *books, QObject *parent)
    : QObject(parent), m_currentUser(std::move(currentUser)), m_books(books)
{
    if (m_books)
        connect(m_books, &BookProvider::changed, this, &CustomMenuBarState::syncChanged);
}

bool CustomMenuBarState::isOffline() const
{
    // Without a provider the library counts as online, so no note is shown. A true answer also
    // means that m_books is set, which syncStatus() relies on.
    return m_books && m_books->isStale();
}

QString CustomMenuBarState::syncStatus() const
{
    if (!isOffline())
        return {};
    const QDateTime synced = m_books->syncedAt();
    if (!synced.isValid())
        return QStringLiteral("Offline");
    return QStringLiteral("Offline: library as of ") + synced.toLocalTime().toString(QStringLiteral("d MMM, hh:mm"));
}

void CustomMenuBarState::retrySync()
{
    if (m_books)
        m_books->refresh();
}

QString CustomMenuBarState::uploadStatus() const
{
    // An empty file name means that no file is being sent. run() brings this state back at its end
    // by clearing the progress.
    if (m_fileName.isEmpty())
        return {};
    return QStringLiteral("Uploading %1: %2% (%3 %4 left)")
        .arg(m_fileName)
        .arg(m_percent)
        .arg(m_filesLeft)
        .arg(m_filesLeft == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

QStringList CustomMenuBarState::nameFilters() const
{
    return {QStringLiteral("Books, documents and audiobooks (%1)").arg(fileGlobs().join(QLatin1Char(' ')))};
}

QStringList CustomMenuBarState::fileGlobs()
{
    // The one list of accepted endings: the picker's filter and the check on dropped files both
    // read it, so a type added here is accepted in both. The wording in notUploadableNote() is
    // separate and has to be changed with it.
    return {QStringLiteral("*.epub"), QStringLiteral("*.mp3"), QStringLiteral("*.m4a"), QStringLiteral("*.m4b"),
            QStringLiteral("*.pdf")};
}

QUrl CustomMenuBarState::pickerFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be empty or name a folder that does not exist; the picker then
    // starts in the home folder.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QUrl::fromLocalFile(documents);
    return QUrl::fromLocalFile(QDir::homePath());
}

bool CustomMenuBarState::hasPlatformPicker()
{
    const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    // There may be no platform theme at all, which counts as having no native file dialog.
    return theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}

void CustomMenuBarState::selectTab(int index)
{
    // Index 1 is an action and not a tab: it starts an upload and leaves m_currentTab as it was.
    // The real tabs are 0, 2 and 3.
    if (index == 1) {
        upload();
        return;
    }
    if (index < 0 || index > 3)
        return;
    // Choosing the tab that is already open changes nothing, except on Windows, where the view is
    // asked to return to that tab's first page.
    if (index == m_currentTab) {
        if (Platform::current() == Platform::Os::Windows)
            emit popToRootRequested(index);
        return;
    }
    m_currentTab = index;
    emit currentTabChanged();
}

void CustomMenuBarState::upload()
{
    if (m_uploading)
        return;
    setUploading(true);
    // m_uploading is true both while the picker is open and while files are being sent, so this
    // second flag marks the first phase alone. It lets filesPicked() ignore an answer that comes
    // twice or that nobody asked for.
    m_awaitingPicker = true;
    fireAndForget(AnalyticsService::sendUploadBookInitiatedEvent());
    emit filePickerRequested();
}

void CustomMenuBarState::filesPicked(const QList<QUrl> &files)
{
    if (!m_awaitingPicker)
        return; // no run is waiting for a choice
    m_awaitingPicker = false;
    // An empty list is how a cancelled picker is reported. The view has to call this on cancel as
    // well, since the busy state raised by upload() is lowered here.
    if (files.isEmpty()) {
        fireAndForget(AnalyticsService::sendUploadBookCancelledEvent());
        setUploading(false);
        return;
    }
    QList<PickedFile> picked;
    for (const QUrl &url : files) {
        const QFileInfo info(url.toLocalFile());
        picked.append({info.fileName(), info.absoluteFilePath(), info.size()});
    }
    fireAndForget(run(std::move(picked)), "upload");
}

bool CustomMenuBarState::acceptsDrop(const QList<QUrl> &urls)
{
    // One local file among the URLs is enough to accept the drop; sortDrop() sets the others aside
    // by name.
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

CustomMenuBarState::Drop CustomMenuBarState::sortDrop(const QList<QUrl> &urls)
{
    Drop drop;
    QSet<QString> seen;
    const auto take = [&](const QFileInfo &info) {
        // The canonical path resolves links, so a file dropped together with its folder, or
        // reached through a link, is taken once. It is empty for a file that does not exist, which
        // is skipped.
        const QString path = info.canonicalFilePath();
        if (path.isEmpty() || seen.contains(path))
            return;
        seen.insert(path);
        if (isUploadable(info.fileName()))
            drop.files.append({info.fileName(), path, info.size()});
        else
            drop.notUploadable.append(info.fileName());
    };
    const QCollator byName = NameOrder::collator();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            // A URL may have no file name, as when it ends in a slash; the whole URL is then shown
            // in its place.
            drop.notUploadable.append(url.fileName().isEmpty() ? url.toDisplayString() : url.fileName());
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) {
            drop.notUploadable.append(info.fileName());
        } else if (info.isDir()) {
            QStringList paths;
            QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths.append(it.next());
            // The directory iterator promises no order, so each folder's files are sorted before
            // they are taken. Items dropped side by side keep the order of the drop.
            std::sort(paths.begin(), paths.end(),
                      [&](const QString &a, const QString &b) { return byName.compare(a, b) < 0; });
            for (const QString &path : paths)
                take(QFileInfo(path));
        } else {
            take(info);
        }
    }
    return drop;
}

void CustomMenuBarState::filesDropped(const QList<QUrl> &urls)
{
    Drop drop = sortDrop(urls);
    if (drop.files.isEmpty() && drop.notUploadable.isEmpty())
        return; // an empty folder, or nothing that is a file
    // Checked after sorting, so a drop with nothing in it stays silent even during an upload.
    if (m_uploading) {
        SnackBar::instance().show(QStringLiteral("An upload is already going on. Please drop the files again once "
                                                 "it has finished."));
        return;
    }
    if (drop.files.isEmpty()) {
        SnackBar::instance().show(notUploadableNote(drop.notUploadable));
        return;
    }
    fireAndForget(AnalyticsService::sendUploadBookInitiatedEvent());
    fireAndForget(run(std::move(drop.files), std::move(drop.notUploadable)), "upload");
}

std::optional<QString> CustomMenuBarState::refusal(const QList<PickedFile> &files, qint64 storageUsedBytes)
{
    qint64 total = 0;
    for (const PickedFile &file : files)
        total += file.size;
    // The files are judged together with what is already stored: with the 500MB limit, 450MB used
    // and two files of 30MB are refused, though either would fit alone. Reaching the limit exactly
    // is allowed.
    if (storageUsedBytes + total > maxUserBytes)
        return QStringLiteral("This upload will take you over your storage limit of 500MB! Please upgrade your "
                              "storage and try again.");
    // Comes second, so a choice that breaks both limits gets the storage message. One file that is
    // too large refuses the whole choice.
    for (const PickedFile &file : files) {
        if (file.size > maxFileBytes)
            return QStringLiteral("Maximum upload file size is 200MB! Please try again!");
    }
    return std::nullopt;
}

QCoro::Task<> CustomMenuBarState::run(QList<PickedFile> files, QStringList notUploadable)
{
    QPointer<CustomMenuBarState> self(this);
    // The busy state ends with the run, whichever way it ends.
    struct EndOfRun
    {
        QPointer<CustomMenuBarState> state;
        ~EndOfRun()
        {
            // The destructor also runs when the coroutine ends after the menu bar is gone, so the
            // pointer is checked before use.
            if (state) {
                state->setProgress({}, 0, 0);
                state->setUploading(false);
            }
        }
    } endOfRun{self};
    // Changes nothing after the picker, where upload() has already raised the state; after a drop
    // this is where it is raised.
    setUploading(true);
    // One message ends the run, naming the dropped files that were left out.
    const auto tell = [note = notUploadableNote(notUploadable)](const QString &message) {
        SnackBar::instance().show(note.isEmpty() ? message : message + QStringLiteral("\n") + note);
    };

    // The account's storage use decides whether the files fit: without it (no network),
    // nothing can be sent and the reader is told so.
    std::optional<User> user;
    bool unreachable = false;
    try {
        QCoro::Task<std::optional<User>> lookup = m_currentUser(); // named: GCC 12 and co_await temporaries
        user = co_await std::move(lookup);
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "The account could not be read for the upload:" << e.what();
        unreachable = true;
    }
    // Must come before any use of the object, which may have been destroyed during the lookup.
    if (!self)
        co_return;
    if (unreachable) {
        tell(QStringLiteral("Your library can't be reached, so nothing was uploaded. "
                            "Please check your connection and try again."));
        co_return;
    }
    if (!user)
        co_return; // signed out meanwhile
    if (const auto message = refusal(files, user->storageUsedBytes)) {
        tell(*message);
        co_return;
    }

    QStringList failed;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Checked anew for each file, because the object or the provider may be missing by now.
        // The run then ends without a message.
        if (!self || !self->m_books)
            co_return;
        const PickedFile file = files.at(i);
        // Includes the file being sent: with three files, the second one shows 2 left.
        const int left = int(files.size() - i);
        setProgress(file.name, 0, left);
        const auto progress = [self, name = file.name, left](qint64 sent, qint64 total) {
            // A total of zero is skipped, which avoids a division by zero. Otherwise 3 of 4 bytes
            // sent gives 75, rounded down when uneven.
            if (self && total > 0)
                self->setProgress(name, int(sent * 100 / total), left);
        };
        const bool uploaded = co_await m_books->uploadBook(file.name, file.path, progress);
        if (!self)
            co_return;
        // A failed file does not stop the run: its name is collected and the next file is sent.
        // One failure is enough for the closing message to report failure, naming only the files
        // that failed.
        if (uploaded)
            Covers::instance().bump();
        else
            failed.append(file.name);
    }
    if (!failed.isEmpty()) {
        fireAndForget(AnalyticsService::sendUploadBookFailureEvent());
        tell(QStringLiteral("Failed to upload files ") + failed.join(QStringLiteral(", ")));
    } else {
        fireAndForget(AnalyticsService::sendUploadBookSuccessEvent());
        tell(QStringLiteral("Books uploaded successfully!"));
    }
}

void CustomMenuBarState::setUploading(bool uploading)
{
    if (m_uploading == uploading)
        return;
    m_uploading = uploading;
    emit uploadingChanged();
}

void CustomMenuBarState::setProgress(const QString &fileName, int percent, int filesLeft)
{
    // Progress calls can repeat the same whole percentage many times; only a real change reaches
    // the view.
    if (m_fileName == fileName && m_percent == percent && m_filesLeft == filesLeft)
        return;
    m_fileName = fileName;
    m_percent = percent;
    m_filesLeft = filesLeft;
    emit uploadProgressChanged();
}

#pragma once

#include "reader_screen.h"
#include "models/reading_settings.h"

#include <QString>

// The book reading screen: opens the EPUB at its start position, follows the page's
// position reports (bookmark, chapter title, page indicator), stores and removes
// highlights, and sends page turns, jumps and reading settings to the page. One state for
// both variants; windowsVariant picks the variant's rules.
class ReadPageState : public ReaderScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString chapterTitle READ chapterTitle NOTIFY positionChanged)
    Q_PROPERTY(QString titleText READ titleText NOTIFY positionChanged)
    Q_PROPERTY(QString pageIndicator READ pageIndicator NOTIFY positionChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY positionChanged)
    Q_PROPERTY(int pageTotal READ pageTotal NOTIFY positionChanged)
    Q_PROPERTY(bool appBarShown READ appBarShown NOTIFY appBarShownChanged)
    Q_PROPERTY(ReadingSettings readingSettings READ readingSettings NOTIFY readingSettingsChanged)
    Q_PROPERTY(bool darkReadingTheme READ darkReadingTheme NOTIFY readingSettingsChanged)
    Q_PROPERTY(ReadingLayout readingLayout READ readingLayout NOTIFY readingSettingsChanged)

public:
    explicit ReadPageState(QObject *parent = nullptr);
    ReadPageState(bool windowsVariant, QObject *parent);

    QString chapterTitle() const { return m_chapterTitle; }
    // The chapter title cut to 50 characters (Windows) or 30 (the other variant).
    QString titleText() const;
    // " (5/120)" when both numbers are above zero, else empty.
    QString pageIndicator() const;
    int currentPage() const { return m_currentPage; }
    int pageTotal() const { return m_pageTotal; }
    bool appBarShown() const { return m_appBarShown; }
    ReadingSettings readingSettings() const;
    ReadingLayout readingLayout() const;
    bool darkReadingTheme() const { return readingSettings().theme != QLatin1String("light"); }

    // The CFI the book opens at: the caller's, else the bookmark's, else none.
    std::optional<QString> initialPosition() const;
    // "#ffeb3bff" on Windows; on the other variant red in e-ink mode, else yellow.
    QString highlightColor() const;

    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void goToTocEntry(int row);
    Q_INVOKABLE void goToHighlight(const QString &position);
    // The sheet's Save: tells the page, stores the settings and the layout without waiting.
    Q_INVOKABLE void saveReadingSettings(const ReadingSettings &settings, const ReadingLayout &layout);
    // The type a step of the settings sheet (2 px) larger or, with a negative count,
    // smaller, within its 10 to 32 px; saved as a change there is.
    Q_INVOKABLE void stepFontSize(int steps);
    Q_INVOKABLE void toggleAppBar();
    Q_INVOKABLE void hideAppBar();
    // The other variant's swipe: positive velocity (to the right) turns back, negative on.
    Q_INVOKABLE void swipeEnded(double velocity);
    // The other variant's keys: Page Down / Page Up turn on release only; true if used.
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);

signals:
    void positionChanged();
    void appBarShownChanged();
    void readingSettingsChanged();

protected:
    void recordScreenView() override;
    OrderedJson openMessage(const QString &fileUrl) override;
    void dispatch(const QJsonObject &message) override;
    QString loadFailurePrefix() const override;
    const QLoggingCategory &logCategory() const override;

private:
    // False when the message was refused.
    bool onPositionUpdated(const QJsonObject &message);

    QString m_chapterTitle;
    int m_currentPage = 0;
    int m_pageTotal = 0;
    bool m_appBarShown = false;
};

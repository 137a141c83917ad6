#pragma once

#include "screens/read/reader_screen.h"

#include <QString>

// The document reading screen: opens the PDF at its start page, follows the page's page
// reports (page field, bookmark), stores and removes highlights, and sends page jumps and
// zoom steps. One state for both variants; windowsVariant picks the variant's rules.
class DocumentPageState : public ReaderScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pageField READ pageField WRITE setPageField NOTIFY pageFieldChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY documentChanged)
    Q_PROPERTY(QString pageSuffix READ pageSuffix NOTIFY documentChanged)
    Q_PROPERTY(double zoomFactor READ zoomFactor NOTIFY documentChanged)
    Q_PROPERTY(double zoomStep READ zoomStep NOTIFY documentChanged)
    // Whether the page said at which zoom a whole page fits (fitPage() has something to do).
    Q_PROPERTY(bool canFitPage READ canFitPage NOTIFY documentChanged)

public:
    explicit DocumentPageState(QObject *parent = nullptr);
    DocumentPageState(bool windowsVariant, QObject *parent);

    QString pageField() const { return m_pageField; }
    void setPageField(const QString &text);
    int pageCount() const { return m_pageCount; }
    // " / 12": what follows the typed page number.
    QString pageSuffix() const { return QStringLiteral(" / %1").arg(m_pageCount); }
    double zoomFactor() const { return m_zoomFactor; }
    double zoomStep() const { return m_zoomStep; }
    bool canFitPage() const { return m_pageScale.has_value(); }

    // The page the document opens at: the caller's, else the bookmark's, else 1.
    int initialPage() const;
    QString highlightColor() const;

    // Both read the page field as a whole decimal number and send it plus or minus one;
    // the field itself changes only when the page reports its page.
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void submitPage(const QString &text);
    Q_INVOKABLE void goToTocEntry(int row);
    Q_INVOKABLE void goToHighlight(const QString &position);
    // Plain floating-point steps within 0.5 and 3.0 inclusive; false when refused. The zoom
    // is kept for this document, which opens at it next time.
    Q_INVOKABLE bool zoomIn();
    Q_INVOKABLE bool zoomOut();
    // The zoom at which a whole page fits the view (within the same bounds), kept likewise.
    Q_INVOKABLE bool fitPage();

signals:
    void pageFieldChanged();
    void documentChanged();

protected:
    void recordScreenView() override;
    OrderedJson openMessage(const QString &fileUrl) override;
    void dispatch(const QJsonObject &message) override;
    QString loadFailurePrefix() const override;
    const QLoggingCategory &logCategory() const override;

private:
    std::optional<int> fieldPage() const;
    void goToPage(int page);
    bool setZoom(double zoom);

    QString m_pageField = QStringLiteral("1");
    int m_pageCount = 0;
    double m_zoomFactor = 1.0;
    double m_zoomStep = 0.1;
    std::optional<double> m_pageScale;
};

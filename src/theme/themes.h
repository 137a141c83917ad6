#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The light and dark themes with their e-ink variants, following the settings.
// QML takes the Material theme and the role colours the screens name from here.
class Themes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int materialTheme READ materialTheme NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool eInk READ isEInk NOTIFY changed)
    Q_PROPERTY(bool pageTransitions READ pageTransitions NOTIFY changed)
    Q_PROPERTY(int themeChangeMillis READ themeChangeMillis CONSTANT)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed)

public:
    explicit Themes(QObject *parent = nullptr);
    static Themes *create(QQmlEngine *, QJSEngine *);

    int materialTheme() const; // Material.Light (0) or Material.Dark (1)
    bool isDark() const;
    bool isEInk() const;
    // Android in e-ink mode shows new pages at once; elsewhere pages animate.
    bool pageTransitions() const;
    int themeChangeMillis() const { return 200; }

    QColor primary() const;
    QColor secondary() const;
    QColor highlight() const;
    QColor background() const;
    QColor onBackground() const;
    QColor dialogBackground() const;
    QColor surface() const;
    QColor onInverseSurface() const;

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

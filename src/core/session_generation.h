#pragma once

#include <QObject>

// The signed-in world, numbered. Advanced by every sign-in, sign-out and change of user:
// whatever holds one user's data (the library, the highlights, an upload, a reading
// screen) clears itself when it advances, and work begun under an earlier number drops
// its answer instead of storing or showing it.
class SessionGeneration : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    quint64 current() const { return m_value; }
    bool isCurrent(quint64 generation) const { return generation == m_value; }
    void advance();

signals:
    // The number moved on: every holder forgets the last session's state now, without
    // telling its views yet (so none of them sees one holder cleared and another not).
    void advanced(quint64 generation);
    // Right after: every holder has forgotten; now the views are told.
    void forgotten();

private:
    quint64 m_value = 0;
};

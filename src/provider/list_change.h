#pragma once

#include <QList>

#include <algorithm>

// How a list went from one state to the next, so list models can report the smallest
// change: nothing moved, one row came in, one row went, or anything else (a reset).
struct ListChange
{
    enum class Kind { Same, Inserted, Removed, Reset };
    Kind kind = Kind::Reset;
    qsizetype row = -1;

    template<typename K>
    static ListChange between(const QList<K> &before, const QList<K> &after)
    {
        if (before == after)
            return {Kind::Same, -1};
        const qsizetype common = std::min(before.size(), after.size());
        qsizetype first = 0;
        while (first < common && before.at(first) == after.at(first))
            ++first;
        if (after.size() == before.size() + 1 && after.mid(first + 1) == before.mid(first))
            return {Kind::Inserted, first};
        if (before.size() == after.size() + 1 && before.mid(first + 1) == after.mid(first))
            return {Kind::Removed, first};
        return {Kind::Reset, -1};
    }
};

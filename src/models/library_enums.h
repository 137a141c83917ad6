/*
 * Declares the enumerations and registers them with Qt's meta-object system, which supplies member
 * names at run time. Records store those names, not numbers, so renaming a member of a book,
 * bookmark or highlight type makes existing JSON unreadable.
 */
#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>

// The enumerations of library records, exchanged everywhere by member name.
namespace LibraryEnums {
// Q_ENUM_NS below depends on this macro.
Q_NAMESPACE

enum class BookType { EPUB, MP3, MP4, PDF };
Q_ENUM_NS(BookType)

enum class BookmarkType { CFI, DURATION_MILLIS, PAGE_NUMBER };
Q_ENUM_NS(BookmarkType)

enum class HighlightType { CFI, DURATION_MILLIS, SELECTION_COORDS };
Q_ENUM_NS(HighlightType)

enum class FitToPage { width, height };
Q_ENUM_NS(FitToPage)

enum class MoveDirection { next, previous };
Q_ENUM_NS(MoveDirection)

// "EPUB"
template<typename E>
QString memberName(E value)
{
    // A number matching no member has no key and gives an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// "BookType.EPUB"
template<typename E>
QString textForm(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().name()) + QLatin1Char('.') + memberName(value);
}

} // namespace LibraryEnums

using LibraryEnums::BookmarkType;
using LibraryEnums::BookType;
using LibraryEnums::FitToPage;
using LibraryEnums::HighlightType;
using LibraryEnums::MoveDirection;

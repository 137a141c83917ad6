/*
 * Holds the request texts as constants and reads an operation's name back out of such a text.
 * Values travel apart from the text as variables, declared with their types on the first line.
 * What a text selects decides what the answer carries, so code that reads a field of the answer
 * depends on that field being listed here.
 */
#include "documents.h"

#include <QRegularExpression>

namespace ApiDocuments {

// The limit is part of the text, so this query takes no variables. Only "items" is selected: an
// answer cannot tell whether there are more than the 200 asked for.
const QString listBooks = QStringLiteral(R"(  query ListBooks {
    listBooks(limit: 200) {
      items {
        author
        bookFile {
          key
        }
        bookmark {
          type
          position
          createdAt
        }
        coverFile {
          key
        }
        transcriptFile {
          key
        }
        type
        fileName
        title
        publisher
      }
    }
  }
)");

// Two blanks between ")" and "{" on the first line.
const QString listHighlights = QStringLiteral(R"(  query ListHighlights($limit: Int)  {
    listHighlights(limit: $limit) {
      items {
        highlightId
        fileName
        author
        title
        position
        text
        type
        createdAt
      }
    }
  }
)");

const QString createHighlight = QStringLiteral(R"(  mutation CreateHighlight($input: CreateHighlightInput!) {
    createHighlight(input: $input) {
      highlightId
    }
  }
)");

const QString deleteHighlight = QStringLiteral(R"(  mutation DeleteHighlight($input: DeleteHighlightInput!) {
    deleteHighlight(input: $input) {
      highlightId
    }
  }
)");

// The bookmark lies one level deeper than the fields of the other answers, under
// createBookmark.bookmark.
const QString createBookmark = QStringLiteral(R"(  mutation CreateBookmark($input: CreateBookmarkInput!) {
    createBookmark(input: $input) {
      bookmark {
        type
        position
        createdAt
      }
    }
  }
)");

// Two blanks between ")" and "{" on the first line.
const QString deleteBook = QStringLiteral(R"(  mutation DeleteBook($fileName: String!)  {
    deleteBook(fileName: $fileName) {
      fileName
    }
  }
)");

// The answer asks for no "transcriptFile": a fresh upload has none until the next listing.
const QString createBook = QStringLiteral(R"(  mutation CreateBook($input: CreateBookInput!) {
    createBook(input: $input) {
      author
      bookFile {
        key
      }
      bookmark {
        type
        position
        createdAt
      }
      coverFile {
        key
      }
      type
      fileName
      title
      publisher
    }
  }
)");

QString operationName(const QString &document)
{
    // For "  query ListBooks {" the leading blanks are skipped and the group captures "ListBooks";
    // in "CreateHighlight($input" it stops at the bracket. A text without a named operation gives
    // a null string.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(?:query|mutation)\\s+(\\w+)"));
    return pattern.match(document).captured(1);
}

} // namespace ApiDocuments

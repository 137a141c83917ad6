/*
 * Pairs the names of two queries and five mutations with their full document texts and hands them
 * out as one read-only list. The list takes no input and does not change once built, so callers
 * share the same object. Nothing here parses or checks the texts.
 */
#include "graphql_documents.h"

namespace GraphqlDocuments {

const QList<Served> &served()
{
    // A function-local static is built on the first call, and C++ makes threads that arrive
    // meanwhile wait for that one build. The raw literals keep their line breaks and indentation.
    // Each name repeats the one inside its text, so a rename has to touch both.
    static const QList<Served> documents{
        {QStringLiteral("ListBooks"), QStringLiteral(R"(  query ListBooks {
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
)")},
        {QStringLiteral("ListHighlights"), QStringLiteral(R"(  query ListHighlights($limit: Int)  {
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
)")},
        {QStringLiteral("CreateHighlight"), QStringLiteral(R"(  mutation CreateHighlight($input: CreateHighlightInput!) {
    createHighlight(input: $input) {
      highlightId
    }
  }
)")},
        {QStringLiteral("DeleteHighlight"), QStringLiteral(R"(  mutation DeleteHighlight($input: DeleteHighlightInput!) {
    deleteHighlight(input: $input) {
      highlightId
    }
  }
)")},
        {QStringLiteral("CreateBookmark"), QStringLiteral(R"(  mutation CreateBookmark($input: CreateBookmarkInput!) {
    createBookmark(input: $input) {
      bookmark {
        type
        position
        createdAt
      }
    }
  }
)")},
        {QStringLiteral("DeleteBook"), QStringLiteral(R"(  mutation DeleteBook($fileName: String!)  {
    deleteBook(fileName: $fileName) {
      fileName
    }
  }
)")},
        {QStringLiteral("CreateBook"), QStringLiteral(R"(  mutation CreateBook($input: CreateBookInput!) {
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
)")},
    };
    // The reference stays valid as long as the program's statics live, so callers need no copy.
    return documents;
}

} // namespace GraphqlDocuments

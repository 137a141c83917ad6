/*
 * Supplies canned JSON for parsing tests, both well-formed answers and ones with parts missing or
 * null. The books and highlights at the top are bare objects, which a test has to wrap in a
 * response before use, while the constants from graphqlError on are whole response bodies. The
 * book fixtures depend on each other through their bookmark times, so changing one can alter the
 * expected order.
 */
#pragma once

// Answers of the library API for the client's unit tests.
namespace ApiAnswers {

inline constexpr const char *bookA = R"json({"author":"Ann","bookFile":{"key":"v1/u/a.epub"},
  "bookmark":{"type":"CFI","position":"epubcfi(/6/2)","createdAt":"2024-01-01T10:00:00.000Z"},
  "coverFile":{"key":"v1/u/a.jpg"},"transcriptFile":null,"type":"EPUB","fileName":"a.epub","title":"A","publisher":null})json";
// Missing parts are written as explicit nulls here, whereas book E leaves the keys out; a parser
// has to take both.
inline constexpr const char *bookB = R"json({"author":"Bo","bookFile":{"key":"v1/u/b.pdf"},"bookmark":null,
  "coverFile":null,"transcriptFile":null,"type":"PDF","fileName":"b.pdf","title":"B","publisher":"P"})json";
// The time has six decimals. D's 10:00 at +01:00 is 09:00:00 UTC, just before this
// 09:00:00.000001, so comparing the texts would order them wrongly and comparing milliseconds
// would tie.
inline constexpr const char *bookC = R"json({"author":"Cy","bookFile":{"key":"v1/u/c.mp3"},
  "bookmark":{"type":"DURATION_MILLIS","position":"61250","createdAt":"2024-03-01T09:00:00.000001Z"},
  "coverFile":{"key":"v1/u/c.jpg"},"transcriptFile":{"key":"v1/u/c.json"},"type":"MP3","fileName":"c.mp3","title":"C"})json";
// Its bookmark is one microsecond older than C's.
inline constexpr const char *bookD = R"json({"author":"Di","bookFile":{"key":"v1/u/d.epub"},
  "bookmark":{"type":"CFI","position":"epubcfi(/6/4)","createdAt":"2024-03-01T10:00:00+01:00"},
  "type":"EPUB","fileName":"d.epub","title":"D"})json";
inline constexpr const char *bookE = R"json({"author":"Ed","bookFile":{"key":"v1/u/e.epub"},"type":"EPUB","fileName":"e.epub","title":"E"})json";
// The file itself is null, not just an optional part such as the cover.
inline constexpr const char *bookWithoutFile = R"json({"author":"X","bookFile":null,"type":"EPUB","fileName":"x.epub","title":"X"})json";

inline constexpr const char *highlight = R"json({"highlightId":"h-1","fileName":"a.epub","author":"Ann","title":"A",
  "position":"epubcfi(/6/2!/4/2,/1:0,/1:9)","text":"Call me I","type":"CFI","createdAt":"2024-01-02T08:00:00.000Z"})json";
// Complete except that its type is not one the other fixtures use.
inline constexpr const char *highlightOfUnknownType = R"json({"highlightId":"h-2","fileName":"a.epub","author":"Ann",
  "title":"A","position":"p","text":"t","type":"UNDERLINE","createdAt":"2024-01-02T08:00:00.000Z"})json";

inline constexpr const char *graphqlError = R"json({"data":null,"errors":[{"message":"Not Authorized to access listBooks on type Query","errorType":"Unauthorized"}]})json";
// Has no data member at all, unlike graphqlError, where data is present but null.
inline constexpr const char *unauthorized = R"json({"errors":[{"errorType":"UnauthorizedException","message":"Valid authorization header not provided."}]})json";
// Null data without any errors entry, so looking for errors alone does not reveal it.
inline constexpr const char *dataNull = R"json({"data":null})json";
inline constexpr const char *listBooksWithoutItems = R"json({"data":{"listBooks":{}}})json";
inline constexpr const char *createdHighlight = R"json({"data":{"createHighlight":{"highlightId":"h-9"}}})json";
// The object is there but its id is null; in the next constant the object itself is null.
inline constexpr const char *createdHighlightWithoutId = R"json({"data":{"createHighlight":{"highlightId":null}}})json";
inline constexpr const char *createHighlightNull = R"json({"data":{"createHighlight":null}})json";
inline constexpr const char *highlightNotFound = R"json({"data":{"deleteHighlight":null},"errors":[{"message":"There is no highlight h-1.","errorType":"NotFound"}]})json";
inline constexpr const char *deletedHighlight = R"json({"data":{"deleteHighlight":{"highlightId":"h-9"}}})json";
// The page number travels as a string, like every bookmark position here.
inline constexpr const char *createdBookmark = R"json({"data":{"createBookmark":{"bookmark":{"type":"PAGE_NUMBER","position":"12","createdAt":"2024-04-01T12:00:00.000Z"}}}})json";
inline constexpr const char *createBookmarkWithoutBookmark = R"json({"data":{"createBookmark":{"bookmark":null}}})json";
inline constexpr const char *deletedBook = R"json({"data":{"deleteBook":{"fileName":"a.epub"}}})json";
// The key has an underscore where the file name has a space, so the key must be read from the
// answer and not built from the name.
inline constexpr const char *createdBook = R"json({"data":{"createBook":{"author":"Ann","bookFile":{"key":"v1/u/My_Book.epub"},
  "bookmark":null,"coverFile":null,"type":"EPUB","fileName":"My Book.epub","title":"My Book","publisher":null}}})json";

} // namespace ApiAnswers

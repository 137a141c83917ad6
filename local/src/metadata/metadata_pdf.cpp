/*
 * Reads title and author from a PDF with Poppler and renders its first page as a PNG cover.
 * readPdf rejects files that cannot be opened, are locked or have no pages before it touches any
 * content. A page that cannot be drawn within the limits below costs the cover, not the whole
 * read. The publisher stays empty.
 */
#include "metadata_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

constexpr double kCoverWidth = 480.0; // pixels across the rendered first page
constexpr double kMaxCoverDpi = 150.0;
// A page drawn larger than this, or more out of proportion, gets no cover: its pixels alone
// could take gigabytes (a page 2 pt wide and 10 million pt tall).
constexpr double kMaxCoverPixels = 4'000'000.0;
constexpr double kMaxAspectRatio = 20.0;

void ignorePopplerMessages(const std::string &, void *) {}

QString fromUstring(const poppler::ustring &text)
{
    // The byte array is not zero-terminated, so its size is passed along.
    const poppler::byte_array utf8 = text.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The first page as a PNG, as the item's cover; empty when it cannot be drawn.
QByteArray renderFirstPage(const poppler::document &document)
{
    std::unique_ptr<poppler::page> page(document.create_page(0));
    if (!page)
        return {};
    const poppler::rectf box = page->page_rect(poppler::media_box);
    // The width is a divisor below, so empty boxes must stop here.
    if (box.width() <= 1.0 || box.height() <= 1.0)
        return {};
    // Aims at 480 pixels across: a page 595 pt wide gets about 58 dpi. A page 100 pt wide would
    // need 345.6 dpi, is held to 150 and comes out about 208 pixels wide.
    const double dpi = std::min(kMaxCoverDpi, kCoverWidth / box.width() * 72.0);
    const double width = box.width() / 72.0 * dpi;
    const double height = box.height() / 72.0 * dpi;
    // The finite check is needed because comparisons with NaN are false and would let it through.
    // It all runs before rendering, which is what allocates the pixels.
    if (!std::isfinite(width * height) || width * height > kMaxCoverPixels ||
        std::max(width, height) / std::min(width, height) > kMaxAspectRatio)
        return {};
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0)
        return {};
    // This QImage borrows Poppler's pixels without copying, so image must live until the
    // conversion below has made its own copy.
    const QImage view(reinterpret_cast<const uchar *>(image.const_data()), image.width(), image.height(),
                      image.bytes_per_row(), QImage::Format_ARGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!view.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

namespace BookMetadataReader {

BookMetadata readPdf(const QString &path)
{
    // The message handler is global to the process, so it is set once, even when several threads
    // read PDFs.
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(ignorePopplerMessages, nullptr); });

    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!document)
        throw MetadataError(QStringLiteral("The file is not a readable PDF."));
    if (document->is_locked())
        throw MetadataError(QStringLiteral("The PDF is protected by a password."));
    if (document->pages() < 1)
        throw MetadataError(QStringLiteral("The PDF has no pages."));
    BookMetadata metadata;
    metadata.title = fromUstring(document->get_title());
    metadata.author = fromUstring(document->get_author());
    metadata.cover = renderFirstPage(*document);
    return metadata;
}

} // namespace BookMetadataReader

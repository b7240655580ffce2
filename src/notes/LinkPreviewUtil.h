#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <optional>

// What a note stores of a link's page.
struct LinkPreviewMetadata {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QUrl> imageURL;
    std::optional<QByteArray> imageData;
};

// Link recognition and link previews. Stateless: each fetch owns its own network
// access for its duration and nothing is cached.
namespace LinkPreviewUtil {

struct LPResult {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QByteArray> imageData; // a JPEG of at most thumbnailPixelSize on its longer side
};

inline constexpr int thumbnailPixelSize = 512;
inline constexpr double thumbnailQuality = 0.75;

// Bounds of one fetch. A page that is still loading at the time-out, or that is
// larger than maxPageBytes, gives no preview; a picture past maxImageBytes gives
// none, and the next candidate (the icon) is tried within the same time-out.
struct FetchLimits {
    std::chrono::milliseconds timeout{12000};
    qint64 maxPageBytes = 2 * 1024 * 1024;
    qint64 maxImageBytes = 8 * 1024 * 1024;
    int maxRedirects = 5;
};

// What a preview keeps of a page's title or description. A page decides these
// texts, and the card lays them out on every paint: at most maxTextLength UTF-16
// units, cut between graphemes; at most maxCombiningRun marks on one character
// (the bound of Unicode's stream-safe text format); and no bidi override or
// isolate controls (U+202A to U+202E, U+2066 to U+2069), which would let a
// title show its words in an order other than the one it has.
inline constexpr qsizetype maxTextLength = 300;
inline constexpr int maxCombiningRun = 30;
QString boundedText(const QString &text);

enum class ThumbnailError { cannotDecodeContentData, cannotCreateFile };
QString description(ThumbnailError error);

// The link when the whole text, trimmed of white space and line breaks, is one
// http or https link (a "www." address counts as http); nothing otherwise.
std::optional<QUrl> firstURL(const QString &text);

// Fetches title, description and a thumbnail of the page's picture (else of its
// icon). Only http and https are fetched, also along redirects. Call on the GUI
// thread; the result arrives there. Never fails: no metadata is an empty result.
QFuture<std::optional<LPResult>> fetchLPMetadata(const QUrl &url, const FetchLimits &limits = {});

// The picture re-encoded as JPEG at the given quality (0 to 1), its orientation
// applied and scaled down (never up) to fit maxPixelSize on its longer side.
// Transparent parts are laid on white. Safe to call from any thread.
std::expected<QByteArray, ThumbnailError> downscaledJPEG(const QByteArray &data, int maxPixelSize, double quality);

} // namespace LinkPreviewUtil

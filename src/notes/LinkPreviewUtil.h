#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// What a note stores of a link's page.
struct LinkPreviewMetadata {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QUrl> imageURL;
    std::optional<QByteArray> imageData;
};

// Link recognition and link previews. Stateless: each fetch runs in a helper
// process of its own for its duration and nothing is cached.
namespace LinkPreviewUtil {

struct LPResult {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QByteArray> imageData; // a JPEG of at most thumbnailPixelSize on its longer side
};

inline constexpr int thumbnailPixelSize = 512;
inline constexpr double thumbnailQuality = 0.75;

// Where an address leads. Anything outside the listed ranges counts as public;
// an IPv4 address written as IPv6 (::ffff:a.b.c.d) is of its IPv4 kind.
enum class AddressKind {
    publicAddress,
    loopback, // 127/8, ::1
    privateNetwork, // 10/8, 172.16/12, 192.168/16, the carrier-grade 100.64/10
    linkLocal, // 169.254/16, fe80::/10
    uniqueLocal, // fc00::/7
    unspecified, // 0/8, :: (a connection to them reaches this machine)
};
AddressKind addressKind(const QHostAddress &address);

struct ResolvedAddress {
    QHostAddress address;
    AddressKind kind;
};
// The system's resolver (an address written as the host is its own answer): the
// addresses of a host name, in the order to try them; none when it has none.
// Call on a thread with an event loop; the answer arrives there.
QFuture<QList<ResolvedAddress>> resolveHost(const QString &host);

// Bounds of one fetch. The fetch runs in a helper process of its own, started
// with an address-space and a CPU-time limit and killed shortly after the
// time-out: whatever a page does to the parser or the picture decoder costs that
// process only. A page that is still loading at the time-out gives no preview; a
// page larger than maxPageBytes is read up to it and its metadata taken from
// what was read (it lives in the page's head); a picture past maxImageBytes, or
// declaring more than maxPicturePixels, gives none, and the next candidate (the
// icon) is tried within the same time-out.
// Each address of the fetch, the page's own, each redirect's target and each
// picture's, is resolved and checked before it is contacted. The note's own
// link may lead anywhere; the kind of its page is the kind of the address that
// answered, and from then on the fetch may contact only public addresses and
// addresses of that same kind, so a public page cannot make the application
// reach this machine or its local network.
struct FetchLimits {
    std::chrono::milliseconds timeout{12000};
    qint64 maxPageBytes = 2 * 1024 * 1024;
    qint64 maxImageBytes = 8 * 1024 * 1024;
    qint64 maxPicturePixels = 40'000'000;
    int maxRedirects = 5; // per address fetched; one more gives nothing from it
    // What Qt may hold of a reply that has not been read yet: the transfer waits
    // once that much is unread, so a fast server cannot push memory past the cap.
    qint64 readBufferBytes = 256 * 1024;
    // The helper's address space: room for Qt, the page, its parse and one
    // picture of maxPicturePixels; a page that needs more ends the helper.
    qint64 helperAddressSpaceBytes = qint64(1024) * 1024 * 1024;
    // The helper's CPU time; zero: twice the time-out and the answer's grace,
    // rounded up to whole seconds (the wall-clock kill comes first).
    std::chrono::seconds helperCpuTime{0};
    // Host names answered without asking the system's resolver, each address
    // with the kind it counts as: a local server can then stand for a public site.
    QHash<QString, QList<ResolvedAddress>> fixedAnswers;
};

// What a preview keeps of a page's title or description. A page decides these
// texts, and the card lays them out on every paint: at most maxTextLength UTF-16
// units, cut between graphemes; at most maxCombiningRun marks on one character
// (the bound of Unicode's stream-safe text format); and no bidi override or
// isolate controls (U+202A to U+202E, U+2066 to U+2069), which would let a
// title show its words in an order other than the one it has; no other
// invisible format character (zero-width space, byte order mark, word joiner,
// tags outside an emoji flag) and no control character (line breaks and tabs
// become a blank). The joiners stay, as emoji and some scripts are spelt with
// them, and so do the left-to-right and right-to-left marks, which order
// nothing but the neutral characters beside them.
inline constexpr qsizetype maxTextLength = 300;
inline constexpr int maxCombiningRun = 30;
QString boundedText(const QString &text);

enum class ThumbnailError { cannotDecodeContentData, cannotCreateFile, pictureTooLarge };
QString description(ThumbnailError error);

// The link when the whole text, trimmed of white space and line breaks, is one
// http or https link (a "www." address counts as http); nothing otherwise.
std::optional<QUrl> firstURL(const QString &text);

// Fetches title, description and a thumbnail of the page's picture (else of its
// icon), in a helper process. Only http and https are fetched, also along
// redirects, and only at addresses the limits allow. Call from any thread; the
// result is waited for with then(context, ...). Never fails: no metadata, a
// helper that crashed or was stopped at the deadline, is an empty result.
QFuture<std::optional<LPResult>> fetchLPMetadata(const QUrl &url, const FetchLimits &limits = {});

// The picture re-encoded as JPEG at the given quality (0 to 1), its orientation
// applied and scaled down (never up) to fit maxPixelSize on its longer side.
// Transparent parts are laid on white. Safe to call from any thread.
std::expected<QByteArray, ThumbnailError> downscaledJPEG(const QByteArray &data, int maxPixelSize, double quality);

// The thumbnail of a picture a page names: as downscaledJPEG at
// thumbnailPixelSize and thumbnailQuality, but the declared size is read first
// and a picture of more than maxPixels is refused without being decoded, and
// none gets the allowance a person's own large photo gets.
std::expected<QByteArray, ThumbnailError> remoteThumbnail(const QByteArray &data, qint64 maxPixels);

// The largest thumbnail a helper may hand back: a 512-pixel JPEG at quality
// 0.75 of the noisiest picture stays well below it.
inline constexpr qsizetype maxThumbnailBytes = 512 * 1024;

} // namespace LinkPreviewUtil

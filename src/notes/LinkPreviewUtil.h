#pragma once

#include <QByteArray>
#include <QFuture>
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
// The addresses of a host name, in the order to try them; none when it has none.
using HostResolver = std::function<QFuture<QList<ResolvedAddress>>(const QString &host)>;
// The system's resolver (an address written as the host is its own answer).
// Call on a thread with an event loop; the answer arrives there.
QFuture<QList<ResolvedAddress>> resolveHost(const QString &host);

// Bounds of one fetch. A page that is still loading at the time-out, or that is
// larger than maxPageBytes, gives no preview; a picture past maxImageBytes gives
// none, and the next candidate (the icon) is tried within the same time-out.
// Each address of the fetch, the page's own, each redirect's target and each
// picture's, is resolved and checked before it is contacted: the page may lead
// only to public addresses and to addresses of the kind the page's own address
// is, so a public page cannot make the application reach this machine or its
// local network.
struct FetchLimits {
    std::chrono::milliseconds timeout{12000};
    qint64 maxPageBytes = 2 * 1024 * 1024;
    qint64 maxImageBytes = 8 * 1024 * 1024;
    int maxRedirects = 5; // per address fetched; one more gives nothing from it
    // What Qt may hold of a reply that has not been read yet: the transfer waits
    // once that much is unread, so a fast server cannot push memory past the cap.
    qint64 readBufferBytes = 256 * 1024;
    HostResolver resolver; // empty: resolveHost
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
// icon). Only http and https are fetched, also along redirects, and only at
// addresses the limits allow. Call on the GUI thread; the result arrives there.
// Never fails: no metadata is an empty result.
QFuture<std::optional<LPResult>> fetchLPMetadata(const QUrl &url, const FetchLimits &limits = {});

// The picture re-encoded as JPEG at the given quality (0 to 1), its orientation
// applied and scaled down (never up) to fit maxPixelSize on its longer side.
// Transparent parts are laid on white. Safe to call from any thread.
std::expected<QByteArray, ThumbnailError> downscaledJPEG(const QByteArray &data, int maxPixelSize, double quality);

} // namespace LinkPreviewUtil

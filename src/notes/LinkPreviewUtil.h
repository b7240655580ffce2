#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QImage>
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

// Link recognition and link previews. Stateless: each link's page is fetched
// by the application and read in a helper process of the link's own, and
// nothing is cached.
namespace LinkPreviewUtil {

struct LPResult {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QByteArray> imageData; // a JPEG of at most thumbnailPixelSize on its longer side
};

inline constexpr int thumbnailPixelSize = 512;
inline constexpr double thumbnailQuality = 0.75;

// Where an address leads. Anything outside the listed ranges counts as public.
// An IPv6 address that carries an IPv4 one (mapped ::ffff:a.b.c.d, compatible
// ::a.b.c.d, NAT64 64:ff9b::a.b.c.d, 6to4 2002:aabb:ccdd::) leads where the IPv4
// address inside does, and is of its kind. Any address of this machine's own
// interfaces reaches this machine as loopback does, and is loopback.
enum class AddressKind {
    publicAddress,
    loopback, // 127/8, ::1
    privateNetwork, // 10/8, 172.16/12, 192.168/16, the carrier-grade 100.64/10
    linkLocal, // 169.254/16, fe80::/10
    uniqueLocal, // fc00::/7
    unspecified, // 0/8, :: (a connection to them reaches this machine)
};
AddressKind addressKind(const QHostAddress &address, const QList<QHostAddress> &thisMachine = {});
// The addresses of this machine's interfaces, as the system reports them now.
QList<QHostAddress> thisMachinesAddresses();

struct ResolvedAddress {
    QHostAddress address;
    AddressKind kind;
};
// The system's resolver (an address written as the host is its own answer): the
// addresses of a host name, in the order to try them; none when it has none.
// Call on a thread with an event loop; the answer arrives there.
QFuture<QList<ResolvedAddress>> resolveHost(const QString &host, const QList<QHostAddress> &thisMachine = {});

// Bounds of one fetch. The page and its pictures are read in a helper process
// of the link's own, started with an address-space and a CPU-time limit and
// killed at the time-out: whatever a page does to the parser or the picture
// decoder costs that process only. A page that is not read by the time-out gives no preview; a
// page larger than maxPageBytes is read up to it, less the read buffer, and its
// metadata taken from what was read (it lives in the page's head); a picture past maxImageBytes, or
// declaring more than maxPicturePixels, gives none, and the next candidate (the
// icon) is tried within the same time-out.
// Each address of the fetch, the page's own, each redirect's target and each
// picture's, is resolved and checked before it is contacted. The note's own
// link may lead anywhere; the kind of its page is the kind of the address that
// answered, and from then on the fetch may contact only public addresses and
// addresses of that same kind, so a public page cannot make the application
// reach this machine or its local network. The addresses of a page's pictures
// come from the helper that read the page and are checked as any other.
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
    // The helper's CPU time; zero: twice the time-out rounded up to whole
    // seconds, and one more (the wall-clock kill comes first).
    std::chrono::seconds helperCpuTime{0};
    // Host names answered without asking the system's resolver, each address
    // with the kind it counts as: a local server can then stand for a public site.
    QHash<QString, QList<ResolvedAddress>> fixedAnswers;
    // This machine's own addresses, which count as loopback. Each fetch adds
    // what the system reports as it starts.
    QList<QHostAddress> thisMachine;
};

// How many requests a page's pictures and icons may cost, at most, their
// redirects counted: a page naming thousands would otherwise have each one
// requested in turn.
inline constexpr int maxPictureCandidates = 20;

// What a preview keeps of a page's title or description. A page decides these
// texts, and the card lays them out on every paint: at most maxTextLength UTF-16
// units, cut between graphemes; at most maxCombiningRun marks on one character
// (the bound of Unicode's stream-safe text format); no format character at all
// (bidi overrides and isolates, direction marks, U+061C, the joiners, zero-width
// space, byte order mark, tags): each is invisible, and a page could use one to
// show a title's words in an order other than the one it has, or to make two
// different titles look alike; and no control character (line breaks and tabs
// become a blank).
inline constexpr qsizetype maxTextLength = 300;
inline constexpr int maxCombiningRun = 30;
QString boundedText(const QString &text);

enum class ThumbnailError { cannotDecodeContentData, cannotCreateFile, pictureTooLarge };
QString description(ThumbnailError error);

// The link when the whole text, trimmed of white space and line breaks, is one
// http or https link (a "www." address counts as http); nothing otherwise.
std::optional<QUrl> firstURL(const QString &text);

// Fetches title, description and a thumbnail of the page's picture (else of its
// icon), read in a helper process. Only http and https are fetched, also along
// redirects, and only at addresses the limits allow. Call from any thread; the
// result comes back through whenFinished (model/WhenFinished.h). Never fails:
// no metadata, a helper that crashed, misbehaved or was stopped at the
// deadline, is an empty result.
QFuture<std::optional<LPResult>> fetchLPMetadata(const QUrl &url, const FetchLimits &limits = {});

// The picture re-encoded as JPEG at the given quality (0 to 1), its orientation
// applied and scaled down (never up) to fit maxPixelSize on its longer side.
// Transparent parts are laid on white. Safe to call from any thread.
std::expected<QByteArray, ThumbnailError> downscaledJPEG(const QByteArray &data, int maxPixelSize, double quality);

// The thumbnail of a picture a page names: as downscaledJPEG at
// thumbnailPixelSize and thumbnailQuality, but only a format that holds pixels
// alone is read (PNG, JPEG, GIF, BMP, WebP, ICO; never SVG), the declared size
// is read first and a picture of more than maxPixels is refused without being
// decoded, and none gets the allowance a person's own large photo gets.
std::expected<QByteArray, ThumbnailError> remoteThumbnail(const QByteArray &data, qint64 maxPixels);
// The same thumbnail before it is encoded: opaque RGB32 pixels, at most
// thumbnailPixelSize on either side, as a helper hands them back.
std::expected<QImage, ThumbnailError> remoteThumbnailPixels(const QByteArray &data, qint64 maxPixels);
// Such pixels encoded as the stored thumbnail, at thumbnailQuality.
std::expected<QByteArray, ThumbnailError> thumbnailJPEG(const QImage &pixels);

} // namespace LinkPreviewUtil

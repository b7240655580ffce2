#pragma once

#include "notes/LinkPreviewAddress.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// What a note stores of a link's page.
struct LinkPreviewMetadata {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QUrl> imageURL;
    std::optional<QByteArray> imageData;
};

// Link recognition, and what a link preview is and may cost. Each link's page
// is fetched by the application (LinkPreviewHelpers::fetch) and read in a
// helper process of the link's own, and nothing is cached.
namespace LinkPreviewUtil {

struct LPResult {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QByteArray> imageData; // a JPEG of at most thumbnailPixelSize on its longer side
};

// Bounds of one fetch. The page and its pictures are read in a helper process
// of the link's own, started with an address-space and a CPU-time limit and
// killed at the time-out: whatever a page does to the parser or the picture
// decoder costs that process only. The time-out runs from the moment one of
// the few places to fetch in is the link's, not while it waits for one. A page
// that is not read by the time-out gives no preview; a page larger than
// maxPageBytes is read up to it, less the read buffer, and its metadata taken
// from what was read (it lives in the page's head); a picture past
// maxImageBytes, or declaring more than maxPicturePixels, gives none, and the
// next candidate (the icon) is tried within the same time-out.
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
    // Never more than LinkPreviewSandbox::maxAddressSpace, which the start clamps to.
    qint64 helperAddressSpaceBytes = qint64(256) * 1024 * 1024;
    // The helper's CPU time; zero: twice the time-out rounded up to whole
    // seconds, and one more (the wall-clock kill comes first).
    std::chrono::seconds helperCpuTime{0};
    // Host names answered without asking the system's resolver, each address
    // with the kind it counts as: a local server can then stand for a public site.
    QHash<QString, QList<LinkPreviewAddress::ResolvedAddress>> fixedAnswers;
    // This machine's own addresses, which count as loopback. Each fetch adds
    // what the system reports as it starts.
    QList<QHostAddress> thisMachine;
};

// The link when the whole text, trimmed of white space and line breaks, is one
// http or https link (a "www." address counts as http); nothing otherwise.
std::optional<QUrl> firstURL(const QString &text);

} // namespace LinkPreviewUtil

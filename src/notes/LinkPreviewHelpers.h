#pragma once

#include "notes/LinkPreviewUtil.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

// Link previews in the application: each link's page and pictures are fetched
// here (LinkPreviewFetch), on a thread of their own, so that no fetch and no
// helper's start holds the GUI thread; their bytes are read in a helper process
// of the link's own, which never serves another link.
// A helper starts from nothing (see LinkPreviewSandbox), gets an address-space
// and a CPU-time limit, and is read only once it has its link's request: a
// byte it wrote before is the end of it. Every answer carries the token drawn
// for that link; an answer without it, of another kind than the request's, one
// not asked for or one longer than an answer may be ends the helper, and
// nothing it said is kept. Some links are fetched at once, and a few helpers
// read at once; the others wait in turn, and a link's time-out runs while it is
// fetched or read, not while it waits. Past maxWaiting links waiting, a link asked for
// gets no preview and one console line. Once a preview has been asked for, one
// more helper is kept started ahead of need, with its limits and nothing else,
// so that the next link does not wait for a process to start. A helper is
// killed as soon as its link's preview is whole, or at the link's time-out, and
// waited for then: none is left a zombie. A crash, a kill or a limit gives no
// preview and one console line; so does anything it writes to its standard
// error, which is never passed on as it stands. At quit the helpers still
// running are killed, never waited for.
namespace LinkPreviewHelpers {

// Fetches title, description and a thumbnail of the page's picture (else of its
// icon), read in a helper process. Only http and https are fetched, also along
// redirects, and only at addresses the limits allow. Call from any thread; the
// result comes back through whenFinished (model/WhenFinished.h). Never fails:
// no metadata, a helper that crashed, misbehaved or was stopped at the
// deadline, or a link past the waiting ones, is an empty result.
QFuture<std::optional<LinkPreviewUtil::LPResult>> fetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits = {});

// The helper executable; by default the one installed beside the application.
QString program();
void setProgram(const QString &path);

// The helper started ahead of need, waiting for its request; 0 when there is none.
qint64 waitingHelperProcessId();

// How many helpers read at once.
inline constexpr int maxRunning = 8;
// How many links are fetched at once; a fetched page waits for a helper with
// its time-out standing still. Each holds at most a page or a picture.
inline constexpr int maxFetching = 64;
// How many links may wait for one of those places.
inline constexpr int maxWaiting = 1000;

} // namespace LinkPreviewHelpers

#pragma once

#include "notes/LinkPreviewUtil.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

// Runs link-preview fetches in helper processes: fetching, parsing and decoding
// happen there, so a page made to hurt costs that process only. The processes
// are started, watched and ended on a thread of their own, so that starting one
// never holds the GUI thread. A few run at once; requests that would wait for
// one are shared out over those that are free (see maxPerHelper).
// Once a preview has been asked for, one more helper is kept started ahead of
// need, with its limits and nothing else, so that the next preview does not
// wait for a process to start; it is handed the next requests.
// Each helper starts from nothing (see LinkPreviewSandbox), gets an
// address-space and a CPU-time limit, its requests on its standard input, and
// is killed as soon as every answer is whole, or shortly after its time-out;
// each answer is held to what a preview may be. A crash, a kill or a limit
// gives no preview and one console line per request; so does anything it
// writes to its standard error, which is never passed on as it stands. At quit
// the helpers still running are killed, never waited for.
namespace LinkPreviewHelpers {

QFuture<std::optional<LinkPreviewUtil::LPResult>> fetch(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits);

// The helper executable; by default the one installed beside the application.
QString program();
void setProgram(const QString &path);

// The helper started ahead of need, waiting for its request; 0 when there is none.
qint64 waitingHelperProcessId();

// How long past its time-out a helper may take to answer before it is killed.
inline constexpr std::chrono::milliseconds answerGrace{500};
// How many helpers run at once, and how many requests one helper serves at
// most: each request has a helper of its own while one is free; requests that
// would wait are shared out over the helpers, a few to each, since a helper
// mostly waits on the network (links sent together are fetched together).
inline constexpr int maxRunning = 4;
inline constexpr int maxPerHelper = 16;

} // namespace LinkPreviewHelpers

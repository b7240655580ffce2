#pragma once

#include "notes/LinkPreviewUtil.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QUrl>

#include <optional>

// What the application and a link-preview helper say to each other: the
// requests on the helper's standard input, the answers on its standard output,
// each framed with the number of its request and its length.
namespace LinkPreviewWire {

QByteArray framed(quint32 index, const QByteArray &message);
struct Frame {
    quint32 index = 0;
    QByteArray message;
};
// The whole frame that starts at `at` in `bytes`, `at` then past it; nothing
// while it has not all come.
std::optional<Frame> nextFrame(const QByteArray &bytes, qsizetype &at);

// The request carries the instant its answer is due, on the system's monotonic
// clock, which the helper shares: its time-out is what is left of it when the
// request is read, so the time it took to start counts against it.
struct Request {
    QUrl url;
    LinkPreviewUtil::FetchLimits limits; // timeout: what was left when decoded
};

QByteArray encodeRequest(const QUrl &url, const LinkPreviewUtil::FetchLimits &limits, QDeadlineTimer answerBy);
std::optional<Request> decodeRequest(const QByteArray &bytes);

// No more than this is read from a helper: two bounded texts and the pixels of
// the largest thumbnail.
inline constexpr qsizetype maxAnswerBytes = qsizetype(4) * LinkPreviewUtil::thumbnailPixelSize
        * LinkPreviewUtil::thumbnailPixelSize
    + 16 * 1024;

// An answer in its frame.
inline constexpr qsizetype maxFramedAnswerBytes = maxAnswerBytes + 8;

QByteArray encodeAnswer(const std::optional<LinkPreviewUtil::PagePreview> &preview);
// The helper's answer, held to what a preview may be whatever the helper sent:
// texts cleaned again as boundedText cleans them, and a thumbnail only from
// opaque pixels of at most thumbnailPixelSize a side, which are encoded here,
// never a picture file the helper made. Nothing (the outer optional) when the
// bytes are not one whole answer.
std::optional<std::optional<LinkPreviewUtil::LPResult>> decodeAnswer(const QByteArray &bytes);

} // namespace LinkPreviewWire

#include "ui/main/SearchResultDelegate.h"

#include "ui/main/SearchResultListModel.h"

#include "model/EventLine.h"
#include "notes/ContentViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/timeline/MessageBubbleDelegate.h"
#include "ui/timeline/NoteDisplay.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>

#include <cmath>
#include <QtMath>

namespace {

constexpr int rowPadding = 4;
constexpr int sidePadding = 12;
constexpr int stackSpacing = 8;
constexpr int thumbnailSide = 60;
constexpr int checklistPreviewLines = 3;
constexpr int textPreviewLines = 3;

// Draws the lines of SearchResultDelegate::textLines at `top` when a painter
// is given. Returns the height used.
int wrappedText(QPainter *painter, const QString &text, const QFont &font, int left, int top, int width, int maxLines,
                const QColor &color, bool strikeOut = false)
{
    QFont used = font;
    used.setStrikeOut(strikeOut);
    const QStringList lines = SearchResultDelegate::textLines(text, used, width, maxLines);
    const int lineHeight = QFontMetrics(used).lineSpacing();
    if (painter) {
        painter->setFont(used);
        painter->setPen(color);
        for (int i = 0; i < lines.size(); ++i) {
            painter->drawText(QRect(left, top + i * lineHeight, width, lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
        }
    }
    return int(lines.size()) * lineHeight;
}

QFont captionFont(const QFont &base)
{
    QFont caption = base;
    caption.setPointSizeF(base.pointSizeF() * 0.85);
    return caption;
}

} // namespace

SearchResultDelegate::SearchResultDelegate(const SearchResultListModel &model, ContentViewModel &content,
                                           BubbleImageCache &images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_content(content)
    , m_thumbnails(&images)
{
    connect(m_thumbnails, &BubbleImageCache::imageReady, this, &SearchResultDelegate::thumbnailReady);
}

QStringList SearchResultDelegate::textLines(const QString &text, const QFont &font, int width, int maxLines)
{
    return NoteDisplay::boundedLines(text, font, width, maxLines);
}

SearchResultDelegate::TextPreview SearchResultDelegate::textPreview(const Note &note, int width, const QString &query)
{
    return textPreview(MessageBubbleLayout::noteText(note, width), width, query);
}

SearchResultDelegate::TextPreview SearchResultDelegate::textPreview(MessageBubbleLayout::TextBlock laidOut, int width,
                                                                    const QString &query)
{
    TextPreview preview;
    preview.block = std::move(laidOut);
    const MessageBubbleLayout::TextBlock &block = preview.block;
    QTextDocument &document = *block.document;
    struct Line {
        QRectF rect; // in the block's coordinates
        int start = 0;
        int end = 0;
    };
    QList<Line> lines;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        const QPointF origin = block.rect.topLeft() + document.documentLayout()->blockBoundingRect(b).topLeft();
        // Blank lines between paragraphs are shown but not counted as lines.
        if (b.text().trimmed().isEmpty())
            continue;
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF rect(origin + QPointF(line.x(), line.y()), QSizeF(line.naturalTextWidth(), line.height()));
            lines.append({rect, b.position() + line.textStart(), b.position() + line.textStart() + line.textLength()});
        }
    }
    if (lines.isEmpty()) {
        preview.to = block.rect.bottom();
        return preview;
    }
    // The first match as the text reads (a reply's Markdown rendered).
    int first = 0;
    const QTextCursor match = query.isEmpty() ? QTextCursor() : document.find(query);
    if (!match.isNull()) {
        int at = 0;
        while (at + 1 < lines.size() && lines.at(at).end <= match.selectionStart())
            ++at;
        // A line of what comes before, to read the match in.
        if (at >= textPreviewLines)
            first = std::max(0, std::min(at - 1, int(lines.size()) - textPreviewLines));
    }
    const int last = std::min(int(lines.size()), first + textPreviewLines) - 1;
    preview.from = first == 0 ? 0 : lines.at(first).rect.top();
    preview.to = std::ceil(lines.at(last).rect.bottom());
    preview.elided = last + 1 < lines.size();
    if (preview.elided) {
        QTextCursor end(&document);
        end.setPosition(std::max(lines.at(last).start, lines.at(last).end - 1));
        preview.ellipsisFont = end.charFormat().font();
        const QFontMetricsF metrics(preview.ellipsisFont);
        const qreal dots = metrics.horizontalAdvance(QStringLiteral("…"));
        const QRectF &line = lines.at(last).rect;
        const qreal x = std::min(line.right(), qreal(width) - dots);
        preview.ellipsis = QRectF(x, line.top(), dots, line.height());
    }
    return preview;
}

int SearchResultDelegate::noteText(QPainter *painter, const Note &note, int left, int top, int width,
                                   const QColor &color) const
{
    // The bubble's own text block: a reply's Markdown rendered and a prompt
    // badge shown as the timeline shows them, cut after three lines.
    const quint64 revision = m_content.noteRevision(note.id);
    CachedText *cached = m_texts.object(note.id);
    if (!cached || cached->revision != revision || cached->width != width) {
        cached = new CachedText{revision, width, m_query, textPreview(note, width, m_query)};
        m_texts.insert(note.id, cached);
    } else if (cached->query != m_query) {
        cached->preview = textPreview(std::move(cached->preview.block), width, m_query);
        cached->query = m_query;
    }
    const TextPreview &preview = cached->preview;
    const qreal height = preview.to - preview.from;
    if (painter) {
        painter->save();
        painter->translate(left, top - preview.from);
        painter->save();
        // The lines shown, less the room the "…" takes at the end of the last.
        QRegion shown(QRectF(0, preview.from, width, height).toAlignedRect());
        if (preview.elided)
            shown -= preview.ellipsis.adjusted(0, 0, width, 0).toAlignedRect();
        painter->setClipRegion(shown, Qt::IntersectClip);
        MessageBubbleDelegate::paintTextBlock(painter, preview.block, color, Theme::instance().isDark(), nullptr,
                                              preview.to);
        painter->restore();
        if (preview.elided) {
            painter->setPen(color);
            painter->setFont(preview.ellipsisFont);
            painter->drawText(preview.ellipsis, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("…"));
        }
        painter->restore();
    }
    return int(std::ceil(height));
}

QString SearchResultDelegate::footerTime(const QDateTime &timestamp)
{
    const QLocale locale;
    return locale.toString(timestamp.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + NoteDisplay::timeText(timestamp);
}

QString SearchResultDelegate::moreLinesText(int hiddenLines)
{
    return QStringLiteral("... and %1 more").arg(hiddenLines);
}

void SearchResultDelegate::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The texts stay laid out (letting go of hundreds of documents at once
    // held up the keystroke); the lines they show follow the query when next
    // measured or drawn.
    m_heights.clear();
}

void SearchResultDelegate::setRowWidth(int width)
{
    if (width != m_rowWidth)
        m_heights.clear();
    m_rowWidth = width;
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Note *found = m_model.noteAt(index.row());
    const int width = m_rowWidth;
    // A note deleted since the search ran keeps no room until the next one.
    if (!found)
        return {width, 0};
    const Note &note = *found;
    const quint64 revision = m_content.noteRevision(note.id);
    const auto cached = m_heights.constFind(note.id);
    if (cached != m_heights.constEnd() && cached->width == width && cached->revision == revision)
        return {width, cached->height};
    QStyleOptionViewItem measured = option;
    measured.rect = QRect(0, 0, width, 0);
    const int height = layoutRow(nullptr, measured, note, QString());
    m_heights.insert(note.id, {width, revision, height});
    return {width, height};
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Note *note = m_model.noteAt(index.row());
    if (!note)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver || option.state & QStyle::State_Selected) {
        QColor hover = option.palette.color(QPalette::Highlight);
        hover.setAlphaF(option.state & QStyle::State_Selected ? 0.14 : 0.06);
        painter->fillRect(option.rect, hover);
    }
    layoutRow(painter, option, *note, index.data(SearchResultListModel::CategoryNameRole).toString());
    QColor divider = option.palette.color(QPalette::Text);
    divider.setAlphaF(0.08);
    // The hairline a blended one-pixel pen draws along the row's bottom edge,
    // filled as the rectangle it covers: stroked, it went through the stroker
    // a pixel at a time and took a good part of every row's paint.
    const QPoint from = option.rect.bottomLeft() + QPoint(sidePadding, 0);
    painter->fillRect(QRectF(from.x() - 0.5, from.y() - 0.5, option.rect.right() - from.x() + 1, 1), divider);
    painter->restore();
}

// Measures the row (no painter) or paints it; both go through the same steps so
// that the height and the drawing agree.
int SearchResultDelegate::layoutRow(QPainter *painter, const QStyleOptionViewItem &option, const Note &note,
                                    const QString &categoryName) const
{
    const QPalette &palette = option.palette;
    const QColor primary = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QFont body = option.font;
    const QFont caption = captionFont(body);
    const QFontMetrics captionMetrics(caption);
    const int rowLeft = option.rect.left() + sidePadding;
    int left = rowLeft;
    int width = qMax(40, option.rect.width() - 2 * sidePadding);
    int top = option.rect.top() + rowPadding + 4;

    const NoteSearch::Kind kind = m_model.kind();
    int thumbnailBottom = top;
    if (kind == NoteSearch::Kind::link) {
        const QRect thumb(left, top, thumbnailSide, thumbnailSide);
        if (painter) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(thumb), 8, 8);
            // Decoded larger than the square, so that filling it crops rather than enlarges.
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            const int side = qCeil(2 * thumbnailSide * dpr);
            const QImage image = m_thumbnails->image(note, BubbleImageCache::linkThumbnail, QSize(side, side));
            if (!image.isNull()) {
                painter->save();
                painter->setClipPath(clip);
                const QImage scaled = image.scaled(thumb.size(), Qt::KeepAspectRatioByExpanding,
                                                   Qt::SmoothTransformation);
                painter->drawImage(thumb, scaled,
                                   QRect((scaled.width() - thumb.width()) / 2, (scaled.height() - thumb.height()) / 2,
                                         thumb.width(), thumb.height()));
                painter->restore();
            } else {
                QColor fill = secondary;
                fill.setAlphaF(0.2);
                painter->fillPath(clip, fill);
                SymbolIcons::icon(QStringLiteral("link"), secondary).paint(painter, thumb.adjusted(18, 18, -18, -18));
            }
        }
        thumbnailBottom = top + thumbnailSide;
        left += thumbnailSide + 12;
        width -= thumbnailSide + 12;
    }

    switch (kind) {
    case NoteSearch::Kind::file:
        top += wrappedText(painter, NoteSearch::firstFileName(note), body, left, top, width, 2, primary);
        break;
    case NoteSearch::Kind::link: {
        const QString title = note.linkTitle && !note.linkTitle->isEmpty() ? *note.linkTitle : QStringLiteral("Untitled");
        top += wrappedText(painter, title, body, left, top, width, 2, primary);
        if (note.linkURL && !note.linkURL->isEmpty()) {
            top += stackSpacing;
            top += wrappedText(painter, *note.linkURL, caption, left, top, width, 1, AppColors::resultLink());
        }
        break;
    }
    default:
        if (note.isEvent()) {
            const QList<EventLine> lines = EventLine::parse(note.content);
            bool any = false;
            if (note.eventTitle && !note.eventTitle->isEmpty()) {
                QFont title = body;
                title.setWeight(QFont::DemiBold);
                top += wrappedText(painter, *note.eventTitle, title, left, top, width, 1, primary);
                any = true;
            }
            if (!lines.isEmpty()) {
                if (any)
                    top += 6;
                const int shown = int(qMin<qsizetype>(checklistPreviewLines, lines.size()));
                for (int i = 0; i < shown; ++i) {
                    const EventLine &line = lines.at(i);
                    const int lineHeight = option.fontMetrics.lineSpacing();
                    if (painter) {
                        const QColor iconColor = line.isCompleted ? palette.color(QPalette::Highlight)
                                                                  : AppColors::inactiveGray();
                        SymbolIcons::icon(line.isCompleted ? QStringLiteral("checkmark.circle.fill")
                                                           : QStringLiteral("circle"),
                                          iconColor)
                            .paint(painter, QRect(left, top, 16, qMax(16, lineHeight)));
                    }
                    wrappedText(painter, line.content, body, left + 24, top, width - 24, 1,
                                line.isCompleted ? secondary : primary, line.isCompleted);
                    top += qMax(16, lineHeight) + 4;
                }
                if (lines.size() > checklistPreviewLines) {
                    top += wrappedText(painter, moreLinesText(int(lines.size()) - checklistPreviewLines), caption,
                                       left + 24, top, width - 24, 1, secondary);
                }
            }
        } else {
            top += noteText(painter, note, left, top, width, primary);
        }
        break;
    }

    top += stackSpacing;
    const int footerHeight = captionMetrics.height();
    if (painter) {
        painter->setFont(caption);
        painter->setPen(secondary);
        int footerLeft = left;
        if (!categoryName.isEmpty()) {
            SymbolIcons::icon(QStringLiteral("tag.fill"), secondary)
                .paint(painter, QRect(footerLeft, top + (footerHeight - 12) / 2, 12, 12));
            footerLeft += 16;
            painter->drawText(QRect(footerLeft, top, width / 2, footerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              captionMetrics.elidedText(categoryName, Qt::ElideRight, width / 2));
        }
        painter->drawText(QRect(left, top, width, footerHeight), Qt::AlignRight | Qt::AlignVCenter,
                          footerTime(note.timestamp));
    }
    top += footerHeight;
    const int bottom = qMax(top, thumbnailBottom) + rowPadding + 4;
    return bottom - option.rect.top();
}

#pragma once

#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/MessageBubbleLayout.h"

#include <QCache>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QUuid>

struct Note;
class ContentViewModel;
class NotePictures;
class QFont;
class SearchResultListModel;

// Paints the rows of the search sheet's lists: a text row (checklist preview or
// up to three lines), a file row (the first file's name) or a link row
// (thumbnail, title, address), each over its footer of category and time.
// Row heights are cached per note, its revision and the width they were
// computed at, so an edited note is measured again. Link thumbnails are read and
// decoded off the GUI thread, as the timeline's are; thumbnailReady() asks for
// a repaint when one is in.
class SearchResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `images`: the decoded pictures the timeline shows too.
    SearchResultDelegate(const SearchResultListModel &model, ContentViewModel &content, BubbleImageCache &images,
                         QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The footer's time text: abbreviated date and short time in the user's locale.
    static QString footerTime(const QDateTime &timestamp);
    // "... and N more" under a checklist preview of more than three lines.
    static QString moreLinesText(int hiddenLines);

    // The lines `text` is drawn in at `width`: its own line breaks kept, wrapped
    // at words, at most `maxLines`, the last one elided when text is left over.
    static QStringList textLines(const QString &text, const QFont &font, int width, int maxLines);

    // The width rows are measured at; the list sets it from its viewport.
    void setRowWidth(int width);
    // The query of the results shown: a text row shows where it matches.
    void setQuery(const QString &query);

    // What a text row shows of a note's text: up to three lines of the bubble's
    // own text block, from the line above the query's first match when the
    // match lies past the third line, and "…" closing the last line shown when
    // text is left over.
    struct TextPreview {
        MessageBubbleLayout::TextBlock block;
        // The lines shown, from the top of the first to the bottom of the
        // last, in the block's coordinates.
        qreal from = 0;
        qreal to = 0;
        bool elided = false;
        // Where the "…" goes, on the last line shown, and in what font.
        QRectF ellipsis;
        QFont ellipsisFont;
    };
    static TextPreview textPreview(const Note &note, int width, const QString &query);
    // The same, for a block laid out already at `width`.
    static TextPreview textPreview(MessageBubbleLayout::TextBlock block, int width, const QString &query);

signals:
    void thumbnailReady();

private:
    struct Height {
        int width = 0;
        quint64 revision = 0;
        int height = 0;
    };

    struct CachedText {
        quint64 revision = 0;
        int width = 0;
        QString query;
        TextPreview preview;
    };

    int noteText(QPainter *painter, const Note &note, int left, int top, int width, const QColor &color) const;
    int layoutRow(QPainter *painter, const QStyleOptionViewItem &option, const Note &note,
                  const QString &categoryName) const;

    const SearchResultListModel &m_model;
    ContentViewModel &m_content;
    BubbleImageCache *m_thumbnails;
    mutable QHash<QUuid, Height> m_heights;
    // Laid-out texts of the rows measured or drawn last; a long result list
    // keeps only some. They outlive a query: only the lines shown follow it.
    mutable QCache<QUuid, CachedText> m_texts{400};
    int m_rowWidth = 560;
    QString m_query;
};

#include "ui/main/AIMessageDelegate.h"

#include "ui/main/AIMessageListModel.h"

#include "model/AIMessage.h"
#include "ui/common/SymbolIcons.h"
#include "ui/timeline/NoteDisplay.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr int rowPadding = 6;
constexpr int sidePadding = 12;
constexpr int iconSide = 24;
constexpr int spacing = 12;
constexpr int farSide = 50;
constexpr int bubbleVertical = 8;
constexpr int bubbleHorizontal = 12;
constexpr int stackSpacing = 6;

QFont timeFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.75);
    return font;
}

QFont titleFont(const QFont &base)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(base.pointSizeF() * 0.8);
    font.setBold(true);
    return font;
}

// The text in lines of at most `width`, broken between words; only a word wider
// than a line is broken inside. Measuring and painting share it, so the row is
// as tall as the lines it paints.
void layOutText(QTextLayout &layout, int width)
{
    QString text = layout.text();
    // As a painter's drawText reads them: a line feed starts a line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal lineWidth = qMax(1, width);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// The size the text takes wrapped at `width` (its widest line and its height).
QSize textSize(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    layOutText(layout, width);
    qreal widest = 0;
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        widest = qMax(widest, layout.lineAt(i).naturalTextWidth());
        height = layout.lineAt(i).rect().bottom();
    }
    return {qMin(int(std::ceil(widest)), width), qMax(int(std::ceil(height)), QFontMetrics(font).height())};
}

AIMessage::MessageRole roleOf(const QModelIndex &index)
{
    return AIMessage::MessageRole(index.data(AIMessageListModel::RoleRole).toInt());
}

} // namespace

QString AIMessageDelegate::providerSymbol(const QVariant &providerRawValue)
{
    const QString raw = providerRawValue.toString();
    if (raw == QLatin1String("Apple Intelligence"))
        return QStringLiteral("apple.logo");
    if (raw == QLatin1String("OpenAI"))
        return QStringLiteral("provider.openai");
    if (raw == QLatin1String("Gemini"))
        return QStringLiteral("provider.gemini");
    if (raw == QLatin1String("Ollama"))
        return QStringLiteral("provider.ollama");
    if (raw == QLatin1String("LM Studio"))
        return QStringLiteral("provider.lmstudio");
    return QStringLiteral("sparkles");
}

void AIMessageDelegate::setRowWidth(int width)
{
    if (width != m_rowWidth)
        m_heights.clear();
    m_rowWidth = width;
}

AIMessageDelegate::Layout AIMessageDelegate::layoutRow(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout layout;
    const QRect row = option.rect;
    const int left = row.left() + sidePadding;
    const int right = row.left() + m_rowWidth - sidePadding;
    int top = row.top() + rowPadding;
    const QFontMetrics timeMetrics(timeFont(option.font));

    if (AIMessageListModel::RowKind(index.data(AIMessageListModel::RowKindRole).toInt())
        == AIMessageListModel::RowKind::waiting) {
        layout.icon = QRect(left, top + 4, 16, 16);
        layout.height = 24 + 2 * rowPadding;
        return layout;
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    const AIMessage::MessageRole role = roleOf(index);
    if (role == AIMessage::MessageRole::assistant) {
        layout.icon = QRect(left, top, iconSide, iconSide);
        const int textLeft = left + iconSide + spacing;
        const int width = qMax(40, right - farSide - textLeft);
        const QSize size = textSize(text, option.font, width);
        layout.text = QRect(textLeft, top, size.width(), size.height());
        layout.wrapWidth = width;
        top = layout.text.bottom() + 1 + stackSpacing;
        layout.time = QRect(textLeft, top, width, timeMetrics.height());
    } else {
        const int maxBubble = qMax(60, right - left - farSide);
        const int innerMax = maxBubble - 2 * bubbleHorizontal;
        const QSize size = textSize(text, option.font, innerMax);
        const QString promptTitle = index.data(AIMessageListModel::PromptTitleRole).toString();
        int inner = size.width();
        int titleHeight = 0;
        if (!promptTitle.isEmpty()) {
            const QFontMetrics titleMetrics(titleFont(option.font));
            inner = qMax(inner, qMin(innerMax, 14 + titleMetrics.horizontalAdvance(promptTitle)));
            titleHeight = titleMetrics.height() + 4;
        }
        const int bubbleWidth = inner + 2 * bubbleHorizontal;
        const int bubbleLeft = role == AIMessage::MessageRole::user ? right - bubbleWidth : left;
        layout.bubble = QRect(bubbleLeft, top, bubbleWidth, 2 * bubbleVertical + titleHeight + size.height());
        const int innerLeft = bubbleLeft + bubbleHorizontal;
        if (titleHeight)
            layout.promptTitle = QRect(innerLeft, top + bubbleVertical, inner, titleHeight - 4);
        layout.text = QRect(innerLeft, top + bubbleVertical + titleHeight, size.width(), size.height());
        layout.wrapWidth = innerMax;
        top = layout.bubble.bottom() + 1 + stackSpacing;
        const int timeWidth = timeMetrics.horizontalAdvance(QStringLiteral("00:00 AM")) + 8;
        layout.time = role == AIMessage::MessageRole::user
            ? QRect(right - timeWidth, top, timeWidth, timeMetrics.height())
            : QRect(left, top, timeWidth, timeMetrics.height());
    }
    layout.height = layout.time.bottom() + 1 + rowPadding - row.top();
    return layout;
}

QSize AIMessageDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QUuid id = index.data(AIMessageListModel::MessageIdRole).toUuid();
    const auto cached = m_heights.constFind(id);
    if (!id.isNull() && cached != m_heights.constEnd() && cached->first == m_rowWidth)
        return {m_rowWidth, cached->second};
    QStyleOptionViewItem measured = option;
    measured.rect = QRect(0, 0, m_rowWidth, 0);
    const int height = layoutRow(measured, index).height;
    if (!id.isNull())
        m_heights.insert(id, {m_rowWidth, height});
    return {m_rowWidth, height};
}

QRect AIMessageDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return layoutRow(option, index).text;
}

QStringList AIMessageDelegate::textLines(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTextLayout text(index.data(Qt::DisplayRole).toString(), option.font);
    layOutText(text, layoutRow(option, index).wrapWidth);
    QStringList lines;
    for (int i = 0; i < text.lineCount(); ++i)
        lines.append(text.text().mid(text.lineAt(i).textStart(), text.lineAt(i).textLength()));
    return lines;
}

QRect AIMessageDelegate::iconRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return layoutRow(option, index).icon;
}

void AIMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Layout layout = layoutRow(option, index);
    const QPalette &palette = option.palette;
    const QColor primary = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);

    if (AIMessageListModel::RowKind(index.data(AIMessageListModel::RowKindRole).toInt())
        == AIMessageListModel::RowKind::waiting) {
        painter->setPen(QPen(secondary, 2, Qt::SolidLine, Qt::RoundCap));
        painter->drawArc(QRectF(layout.icon).adjusted(2, 2, -2, -2), -m_spinnerAngle * 16, 270 * 16);
        painter->restore();
        return;
    }

    const AIMessage::MessageRole role = roleOf(index);
    if (role == AIMessage::MessageRole::assistant) {
        const QString symbol = providerSymbol(index.data(AIMessageListModel::ProviderRole));
        SymbolIcons::icon(symbol, primary).paint(painter, layout.icon);
    } else {
        QColor shade = secondary;
        shade.setAlphaF(0.18);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(layout.bubble), 12, 12);
        painter->fillPath(bubble, shade);
        if (!layout.promptTitle.isNull()) {
            const QRect sparkle(layout.promptTitle.left(), layout.promptTitle.center().y() - 5, 10, 10);
            SymbolIcons::icon(QStringLiteral("sparkles"), primary).paint(painter, sparkle);
            painter->setFont(titleFont(option.font));
            painter->setPen(primary);
            painter->drawText(layout.promptTitle.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(titleFont(option.font))
                                  .elidedText(index.data(AIMessageListModel::PromptTitleRole).toString(),
                                              Qt::ElideRight, layout.promptTitle.width() - 14));
        }
    }
    painter->setPen(primary);
    QTextLayout text(index.data(Qt::DisplayRole).toString(), option.font);
    layOutText(text, layout.wrapWidth);
    text.draw(painter, layout.text.topLeft());

    painter->setFont(timeFont(option.font));
    painter->setPen(secondary);
    const QDateTime time = index.data(AIMessageListModel::TimestampRole).toDateTime();
    painter->drawText(layout.time,
                      (role == AIMessage::MessageRole::user ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                      NoteDisplay::timeText(time));
    painter->restore();
}

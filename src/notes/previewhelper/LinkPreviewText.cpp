#include "notes/previewhelper/LinkPreviewText.h"

#include <QTextBoundaryFinder>

namespace LinkPreviewText {

QString boundedText(const QString &text)
{
    auto isCombining = [](char32_t c) {
        switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
        }
    };

    // One unit past the bound, and one more for a surrogate pair, is all the cut
    // below looks at: the rest of a megabyte title is never copied.
    QString kept;
    int run = 0;
    for (qsizetype i = 0; i < text.size() && kept.size() <= maxTextLength + 1; ++i) {
        const qsizetype start = i;
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        // An unpaired surrogate is here a code point of its own, of its category.
        if (category == QChar::Other_Format || category == QChar::Other_Surrogate || category == QChar::Other_PrivateUse
            || QChar::isNonCharacter(c))
            continue;
        if (category == QChar::Other_Control) {
            // A line break or tab separates words; other controls draw as boxes
            // or nothing, and a card clips around them mid-glyph.
            if (QChar::isSpace(c)) {
                kept.append(QLatin1Char(' '));
                run = 0;
            }
            continue;
        }
        run = isCombining(c) ? run + 1 : 0;
        if (run > maxCombiningRun)
            continue;
        kept.append(QStringView(text).sliced(start, i + 1 - start));
    }
    if (kept.size() <= maxTextLength)
        return kept;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    graphemes.setPosition(maxTextLength);
    qsizetype cut = graphemes.isAtBoundary() ? maxTextLength : graphemes.toPreviousBoundary();
    // A single grapheme longer than the bound (an endless emoji sequence) is cut
    // between code points instead of leaving nothing.
    if (cut <= 0) {
        cut = maxTextLength;
        if (kept.at(cut - 1).isHighSurrogate())
            --cut;
    }
    kept.truncate(cut);
    return kept;
}

} // namespace LinkPreviewText

#include "model/Color.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace Color {

namespace {

bool isLetterOrDigit(char32_t c)
{
    // Marks count too: they belong to the letter they follow.
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString trimNonAlphanumerics(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    qsizetype start = 0;
    qsizetype end = codePoints.size();
    while (start < end && !isLetterOrDigit(codePoints[start]))
        ++start;
    while (end > start && !isLetterOrDigit(codePoints[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()) + start, end - start);
}

// User-perceived characters, so a letter with its accent counts once.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

quint64 scanHex(const QString &text)
{
    qsizetype i = 0;
    if (text.size() > 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))
        && hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(digit);
    }
    return value;
}

} // namespace

QColor fromHex(const QString &hex)
{
    const QString trimmed = trimNonAlphanumerics(hex);
    const quint64 v = scanHex(trimmed);
    int alpha = 255;
    int red = 0;
    int green = 0;
    int blue = 0;
    switch (characterCount(trimmed)) {
    case 3:
        red = int((v >> 8) & 0xF) * 17;
        green = int((v >> 4) & 0xF) * 17;
        blue = int(v & 0xF) * 17;
        break;
    case 6:
        red = int((v >> 16) & 0xFF);
        green = int((v >> 8) & 0xFF);
        blue = int(v & 0xFF);
        break;
    case 8:
        alpha = int((v >> 24) & 0xFF);
        red = int((v >> 16) & 0xFF);
        green = int((v >> 8) & 0xFF);
        blue = int(v & 0xFF);
        break;
    default:
        break;
    }
    return QColor::fromRgb(red, green, blue, alpha);
}

} // namespace Color

#include "model/StringExtensions.h"

QString extractAIOutputContent(const QString &reply)
{
    static const QString openTag = QStringLiteral("<AIOutputContent>");
    static const QString closeTag = QStringLiteral("</AIOutputContent>");

    const QString trimmed = reply.trimmed();
    const qsizetype open = trimmed.indexOf(openTag);
    if (open < 0)
        return trimmed;
    const qsizetype contentStart = open + openTag.size();
    const qsizetype close = trimmed.indexOf(closeTag, contentStart);
    if (close < 0)
        return trimmed;
    return trimmed.mid(contentStart, close - contentStart).trimmed();
}

QString escapedMnemonics(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

#include "notes/LinkPreviewUtil.h"

namespace LinkPreviewUtil {

std::optional<QUrl> firstURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // One link and nothing else: any blank inside means several words.
    for (const QChar c : trimmed) {
        if (c.isSpace())
            return std::nullopt;
    }
    // Punctuation that closes a sentence is not part of a link, so a text ending
    // in it is a link followed by something else.
    static const QString sentenceEnd = QStringLiteral(".,;:!?'\"");
    if (sentenceEnd.contains(trimmed.back()))
        return std::nullopt;

    QString candidate = trimmed;
    if (candidate.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        candidate.prepend(QLatin1String("http://"));
    const QUrl url(candidate);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

} // namespace LinkPreviewUtil

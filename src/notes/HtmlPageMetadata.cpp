#include "notes/HtmlPageMetadata.h"

#include <QStringDecoder>

#include <gumbo.h>

#include <memory>
#include <vector>

namespace {

QByteArray toUtf8(const QByteArray &body, const QByteArray &contentType)
{
    QStringDecoder decoder;
    const qsizetype charsetAt = contentType.toLower().indexOf("charset=");
    if (charsetAt >= 0) {
        QByteArray name = contentType.mid(charsetAt + 8);
        if (const qsizetype end = name.indexOf(';'); end >= 0)
            name.truncate(end);
        name = name.trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.mid(1, name.size() - 2);
        decoder = QStringDecoder(name.constData());
    }
    if (!decoder.isValid())
        decoder = QStringDecoder::decoderForHtml(body);
    // Encodings Qt cannot decode are read as UTF-8; the parser replaces what does
    // not fit, which at worst garbles the title.
    if (!decoder.isValid() || qstrcmp(decoder.name(), "UTF-8") == 0)
        return body;
    const QString text = decoder(body);
    return text.toUtf8();
}

QString attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *attr = gumbo_get_attribute(&element.attributes, name);
    return attr ? QString::fromUtf8(attr->value) : QString();
}

QString textOf(const GumboNode *node)
{
    QString text;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text;
}

std::optional<QString> cleaned(const QString &text)
{
    const QString simple = text.simplified();
    if (simple.isEmpty())
        return std::nullopt;
    return simple;
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

struct Collected {
    QString baseHref;
    QString titleElement;
    bool haveTitleElement = false;
    QString ogTitle, twitterTitle;
    QString ogDescription, twitterDescription, description;
    QStringList ogImages, twitterImages, imageSrcLinks;
    QStringList touchIcons, icons;
};

void visitElement(const GumboNode *node, Collected &c)
{
    const GumboElement &element = node->v.element;
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return;
    switch (element.tag) {
    case GUMBO_TAG_TITLE:
        if (!c.haveTitleElement) {
            c.haveTitleElement = true;
            c.titleElement = textOf(node);
        }
        break;
    case GUMBO_TAG_BASE:
        if (c.baseHref.isEmpty())
            c.baseHref = attribute(element, "href").trimmed();
        break;
    case GUMBO_TAG_META: {
        // Open Graph uses property=, Twitter and plain HTML use name=; pages mix them.
        QString key = attribute(element, "property").trimmed().toLower();
        if (key.isEmpty())
            key = attribute(element, "name").trimmed().toLower();
        const QString content = attribute(element, "content");
        if (content.trimmed().isEmpty())
            break;
        auto setOnce = [&](QString &field) {
            if (field.isEmpty())
                field = content;
        };
        if (key == QLatin1String("og:title"))
            setOnce(c.ogTitle);
        else if (key == QLatin1String("twitter:title"))
            setOnce(c.twitterTitle);
        else if (key == QLatin1String("og:description"))
            setOnce(c.ogDescription);
        else if (key == QLatin1String("twitter:description"))
            setOnce(c.twitterDescription);
        else if (key == QLatin1String("description"))
            setOnce(c.description);
        else if (key == QLatin1String("og:image") || key == QLatin1String("og:image:url")
                 || key == QLatin1String("og:image:secure_url"))
            c.ogImages << content.trimmed();
        else if (key == QLatin1String("twitter:image") || key == QLatin1String("twitter:image:src"))
            c.twitterImages << content.trimmed();
        break;
    }
    case GUMBO_TAG_LINK: {
        const QStringList rels = attribute(element, "rel").toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString href = attribute(element, "href").trimmed();
        if (href.isEmpty())
            break;
        if (rels.contains(QLatin1String("apple-touch-icon"))
            || rels.contains(QLatin1String("apple-touch-icon-precomposed")))
            c.touchIcons << href;
        else if (rels.contains(QLatin1String("icon")))
            c.icons << href;
        else if (rels.contains(QLatin1String("image_src")))
            c.imageSrcLinks << href;
        break;
    }
    default:
        break;
    }
}

} // namespace

HtmlPageMetadata HtmlPageMetadata::parse(const QByteArray &body, const QByteArray &contentType, const QUrl &pageUrl)
{
    const QByteArray utf8 = toUtf8(body, contentType);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())),
        [](GumboOutput *out) { gumbo_destroy_output(&kGumboDefaultOptions, out); });

    Collected c;
    // Iterative walk in document order: a hostile page can nest deep enough to
    // exhaust the stack of a recursive one.
    std::vector<const GumboNode *> pending{output->root};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        visitElement(node, c);
        const GumboVector &children = node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
    }

    HtmlPageMetadata page;
    page.title = cleaned(c.ogTitle);
    if (!page.title)
        page.title = cleaned(c.twitterTitle);
    if (!page.title)
        page.title = cleaned(c.titleElement);
    page.description = cleaned(c.ogDescription);
    if (!page.description)
        page.description = cleaned(c.twitterDescription);
    if (!page.description)
        page.description = cleaned(c.description);

    QUrl base = pageUrl;
    if (!c.baseHref.isEmpty()) {
        const QUrl declared = pageUrl.resolved(QUrl(c.baseHref));
        if (isWebUrl(declared))
            base = declared;
    }
    auto addResolved = [&base](QList<QUrl> &list, const QStringList &hrefs) {
        for (const QString &href : hrefs) {
            const QUrl url = base.resolved(QUrl(href));
            if (isWebUrl(url) && !list.contains(url))
                list << url;
        }
    };
    addResolved(page.imageUrls, c.ogImages);
    addResolved(page.imageUrls, c.twitterImages);
    addResolved(page.imageUrls, c.imageSrcLinks);
    addResolved(page.iconUrls, c.touchIcons);
    addResolved(page.iconUrls, c.icons);
    if (page.iconUrls.isEmpty() && isWebUrl(pageUrl)) {
        QUrl favicon = pageUrl;
        favicon.setPath(QStringLiteral("/favicon.ico"));
        favicon.setQuery(QString());
        favicon.setFragment(QString());
        favicon.setUserInfo(QString());
        page.iconUrls << favicon;
    }
    return page;
}

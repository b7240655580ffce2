#include "notes/previewhelper/HtmlPageMetadata.h"

#include "notes/previewhelper/LinkPreviewText.h"

#include <QSet>
#include <QStringDecoder>

#include <gumbo.h>

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace {

bool isUtf7(const char *name)
{
    QByteArray simple = QByteArray(name).toLower();
    simple.replace("-", "").replace("_", "");
    return simple.contains("utf7");
}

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
    // UTF-7 is not a web page encoding (HTML forbids it: it lets ASCII bytes
    // stand for any character); such a page is read as the bytes say otherwise.
    if (decoder.isValid() && isUtf7(decoder.name())) {
        decoder = QStringDecoder::decoderForHtml(body);
        if (decoder.isValid() && isUtf7(decoder.name()))
            decoder = QStringDecoder();
    }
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
    // Blanks first, so that a page's indentation does not use up the bound; again
    // after, since dropped controls can leave two blanks side by side.
    const QString simple = LinkPreviewText::boundedText(text.simplified()).simplified();
    if (simple.isEmpty())
        return std::nullopt;
    return simple;
}

// The parser's memory, all of it given back at once. gumbo frees its tree
// recursively, one stack frame per level, and a page of a few hundred thousand
// nested tags overflows the stack doing so; dropping the whole arena takes no
// stack at all, and is quicker than freeing block by block.
class ParseArena
{
public:
    GumboOutput *parse(const QByteArray &utf8)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::release;
        options.userdata = this;
        return gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    }

private:
    static void *allocate(void *userdata, size_t size)
    {
        return static_cast<ParseArena *>(userdata)->m_memory.allocate(size, alignof(std::max_align_t));
    }

    static void release(void *, void *) {}

    std::pmr::monotonic_buffer_resource m_memory;
};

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
    ParseArena arena;
    const GumboOutput *output = arena.parse(utf8);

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
    // A page can name tens of thousands of icons: each address is looked up in
    // a set, not compared with every one before it.
    auto addResolved = [&base](QList<QUrl> &list, QSet<QUrl> &seen, const QStringList &hrefs) {
        for (const QString &href : hrefs) {
            const QUrl url = base.resolved(QUrl(href));
            if (isWebUrl(url) && !seen.contains(url)) {
                seen.insert(url);
                list << url;
            }
        }
    };
    QSet<QUrl> images;
    QSet<QUrl> icons;
    addResolved(page.imageUrls, images, c.ogImages);
    addResolved(page.imageUrls, images, c.twitterImages);
    addResolved(page.imageUrls, images, c.imageSrcLinks);
    addResolved(page.iconUrls, icons, c.touchIcons);
    addResolved(page.iconUrls, icons, c.icons);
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

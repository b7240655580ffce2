#include "notes/HtmlPageMetadata.h"

#include "notes/LinkPreviewUtil.h"

#include <QStringDecoder>

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // Blanks first, so that a page's indentation does not use up the bound; again
    // after, since dropped controls can leave two blanks side by side.
    const QString simple = LinkPreviewUtil::boundedText(text.simplified()).simplified();
    if (simple.isEmpty())
        return std::nullopt;
    return simple;
}

// Every block the parser holds, kept on one list. gumbo frees its tree
// recursively, one stack frame per level, and a page of a few hundred thousand
// nested tags overflows the stack doing so; freeing the list instead takes no
// stack at all. The list also lets a parse be dropped halfway: gumbo has no way
// to stop, but it allocates for every tag, so past the deadline the allocation
// jumps back out of the parse and everything it held goes with the list.
// gumbo is C and holds nothing but this memory, so no frame it leaves behind
// has anything to clean up.
class ParseArena
{
public:
    explicit ParseArena(HtmlPageMetadata::Deadline deadline)
        : m_deadline(deadline)
    {
    }
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;
    ~ParseArena()
    {
        for (Block *block = m_head.next; block != &m_head;) {
            Block *next = block->next;
            std::free(block);
            block = next;
        }
    }

    // The parsed page, or nothing when the deadline passed or memory ran out first.
    GumboOutput *parse(const QByteArray &utf8)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::release;
        options.userdata = this;
        if (expired())
            return nullptr;
        if (setjmp(m_abandon) != 0)
            return nullptr;
        return gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    }

private:
    struct alignas(std::max_align_t) Block {
        Block *prev;
        Block *next;
    };

    bool expired() const { return HtmlPageMetadata::Clock::now() >= m_deadline; }

    static void *allocate(void *userdata, size_t size)
    {
        auto *arena = static_cast<ParseArena *>(userdata);
        // The clock is read every so many blocks only: a tag costs a few of them.
        if ((++arena->m_allocations % 256) == 0 && arena->expired())
            std::longjmp(arena->m_abandon, 1);
        auto *block = static_cast<Block *>(std::malloc(sizeof(Block) + size));
        if (!block)
            std::longjmp(arena->m_abandon, 1);
        block->prev = &arena->m_head;
        block->next = arena->m_head.next;
        block->next->prev = block;
        arena->m_head.next = block;
        return block + 1;
    }

    static void release(void *, void *pointer)
    {
        if (!pointer)
            return;
        Block *block = static_cast<Block *>(pointer) - 1;
        block->prev->next = block->next;
        block->next->prev = block->prev;
        std::free(block);
    }

    Block m_head{&m_head, &m_head};
    HtmlPageMetadata::Deadline m_deadline;
    std::uint64_t m_allocations = 0;
    std::jmp_buf m_abandon;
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

std::optional<HtmlPageMetadata> HtmlPageMetadata::parse(const QByteArray &body, const QByteArray &contentType,
                                                        const QUrl &pageUrl, Deadline deadline)
{
    const QByteArray utf8 = toUtf8(body, contentType);
    ParseArena arena(deadline);
    const GumboOutput *output = arena.parse(utf8);
    if (!output)
        return std::nullopt;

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

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// What a web page says about itself for a link preview, read with a real HTML5
// parser: its title, description, preview pictures and icons. Addresses are
// absolute (resolved against <base> and the page's own address) and only http
// and https addresses are kept.
struct HtmlPageMetadata {
    std::optional<QString> title; // og:title, else twitter:title, else <title>
    std::optional<QString> description; // og:description, else twitter:description, else description
    QList<QUrl> imageUrls; // og:image, twitter:image, image_src, in that order
    QList<QUrl> iconUrls; // touch icons, then icons; else the site's /favicon.ico

    // body: the page's bytes; contentType: the reply's Content-Type header, whose
    // charset wins over the page's own declaration. Titles and descriptions are
    // bounded as LinkPreviewText::boundedText bounds them. A page made to hurt can
    // take the parser minutes and much memory: call it where a time-out and a
    // memory limit can end it, as the link-preview helper process does.
    static HtmlPageMetadata parse(const QByteArray &body, const QByteArray &contentType, const QUrl &pageUrl);
};

#include "ui/common/Theme.h"

#include "model/BackgroundWork.h"
#include "ui/common/ControlEdgeStyle.h"

#include "model/WhenFinished.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QPalette>
#include <QPixmapCache>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <QtConcurrent>

#include <optional>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
int unwrapScheme(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const int scheme = value.toInt(&ok);
    return ok ? scheme : 0;
}

struct RoleColor {
    QPalette::ColorRole role;
    QColor color;
};

// Every role is set: a role left out would come from whichever palette the
// application had before, so a switch would not look like a fresh start.
// Text, placeholders, links and disabled text keep 4.5:1 to what they sit on,
// edges and the chosen state 3:1.
QPalette paletteOf(std::initializer_list<RoleColor> roles, const QColor &disabledText)
{
    QPalette p;
    for (const auto &[role, color] : roles)
        p.setColor(role, color);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

} // namespace

QPalette Theme::lightPalette()
{
    return paletteOf(
        {
            {QPalette::Window, QColor(0xf5, 0xf5, 0xf7)},
            {QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f)},
            {QPalette::Base, Qt::white},
            {QPalette::AlternateBase, QColor(0xf0, 0xf0, 0xf2)},
            {QPalette::Text, QColor(0x1d, 0x1d, 0x1f)},
            {QPalette::Button, QColor(0xfb, 0xfb, 0xfd)},
            {QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f)},
            {QPalette::BrightText, Qt::white},
            {QPalette::Light, Qt::white},
            {QPalette::Midlight, QColor(0xec, 0xec, 0xef)},
            // Control edges: 3:1 on the window and on a settings card's header too.
            {QPalette::Mid, QColor(0x80, 0x80, 0x85)},
            {QPalette::Dark, QColor(0x6b, 0x6b, 0x70)},
            {QPalette::Shadow, Qt::black},
            {QPalette::Highlight, QColor(0x00, 0x68, 0xd9)},
            {QPalette::HighlightedText, Qt::white},
            {QPalette::ToolTipBase, Qt::white},
            {QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f)},
            {QPalette::PlaceholderText, QColor(0x6b, 0x6b, 0x70)},
            {QPalette::Link, QColor(0x00, 0x68, 0xd9)},
            {QPalette::LinkVisited, QColor(0x00, 0x68, 0xd9)},
        },
        QColor(0x6b, 0x6b, 0x70));
}

QPalette Theme::darkPalette()
{
    // The blue under white text is deeper than the links: white on it must stay readable.
    return paletteOf(
        {
            {QPalette::Window, QColor(0x1e, 0x1e, 0x20)},
            {QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7)},
            {QPalette::Base, QColor(0x2a, 0x2a, 0x2d)},
            {QPalette::AlternateBase, QColor(0x32, 0x32, 0x36)},
            {QPalette::Text, QColor(0xf2, 0xf2, 0xf7)},
            {QPalette::Button, QColor(0x3a, 0x3a, 0x3c)},
            {QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7)},
            {QPalette::BrightText, Qt::white},
            {QPalette::Light, QColor(0x4a, 0x4a, 0x4e)},
            {QPalette::Midlight, QColor(0x3a, 0x3a, 0x3c)},
            // Control edges: 3:1 on the window, fields and alternate rows, antialiased too.
            {QPalette::Mid, QColor(0x88, 0x88, 0x8e)},
            {QPalette::Dark, QColor(0x14, 0x14, 0x16)},
            {QPalette::Shadow, Qt::black},
            {QPalette::Highlight, QColor(0x0c, 0x72, 0xe6)},
            {QPalette::HighlightedText, Qt::white},
            {QPalette::ToolTipBase, QColor(0x2a, 0x2a, 0x2d)},
            {QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf7)},
            {QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0)},
            {QPalette::Link, QColor(0x33, 0x95, 0xff)},
            {QPalette::LinkVisited, QColor(0x33, 0x95, 0xff)},
        },
        QColor(0xa8, 0xa8, 0xad));
}

QString Theme::styleSheet()
{
    static const QString sheet = [] {
        QFile file(QStringLiteral(":/style/look.qss"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return sheet;
}

Theme &Theme::instance()
{
    static Theme theme;
    return theme;
}

Theme::Theme()
{
    QApplication::setStyle(new ControlEdgeStyle);
}

void Theme::setAppTheme(AppTheme theme)
{
    m_theme = theme;
    apply();
}

void Theme::followDesktopColorScheme()
{
    if (m_following)
        return;
    // The hook finds the slot's parameter types by name, and QDBusVariant has
    // a name only once registered. Qt's bus thread registers it when it gets
    // round to it, racing the hook: lost, the hook was refused without a word
    // and no change of the desktop ever arrived.
    qRegisterMetaType<QDBusVariant>();
    m_following = true;
    // The first connection to the session bus, the hook (which asks the bus
    // who owns the portal's name) and the read each wait for the bus's answer,
    // on a busy desktop for a good part of a second: the window waits for none
    // of them. The hook's calls still come to this object's thread.
    whenFinished(QtConcurrent::run(BackgroundWork::pool(),
                                   [this]() -> std::optional<int> {
                                       QDBusConnection bus = QDBusConnection::sessionBus();
                                       if (!bus.isConnected())
                                           return std::nullopt;
                                       bus.connect(portalService, portalPath, portalSettings,
                                                   QStringLiteral("SettingChanged"), this,
                                                   SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
                                       QDBusMessage read = QDBusMessage::createMethodCall(
                                           portalService, portalPath, portalSettings, QStringLiteral("Read"));
                                       read << appearanceGroup << colorSchemeKey;
                                       const QDBusMessage reply = bus.call(read, QDBus::Block, 2000);
                                       if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                                           return std::nullopt;
                                       return unwrapScheme(reply.arguments().constFirst());
                                   }),
                 this, [this](std::optional<int> scheme) {
                     if (scheme)
                         setDesktopColorScheme(static_cast<ColorScheme>(*scheme));
                 });
}

void Theme::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == appearanceGroup && key == colorSchemeKey)
        setDesktopColorScheme(static_cast<ColorScheme>(unwrapScheme(value.variant())));
}

void Theme::setDesktopColorScheme(ColorScheme scheme)
{
    if (scheme != ColorScheme::preferDark && scheme != ColorScheme::preferLight)
        scheme = ColorScheme::noPreference;
    if (m_desktopScheme == scheme)
        return;
    m_desktopScheme = scheme;
    if (m_theme == AppTheme::system)
        apply();
}

void Theme::apply()
{
    bool dark = m_theme == AppTheme::dark;
    if (m_theme == AppTheme::system) {
        if (m_desktopScheme == ColorScheme::noPreference)
            dark = QApplication::style()->standardPalette().color(QPalette::Window).lightness() < 128;
        else
            dark = m_desktopScheme == ColorScheme::preferDark;
    }
    if (m_applied && dark == m_dark)
        return;
    m_applied = true;
    m_dark = dark;
    // The style's cached pixmaps of controls are keyed by the palette they were
    // drawn in; a new palette never finds them again, and they would stay until
    // the cache's limit (10 MB) pushed them out.
    QPixmapCache::clear();
    // Every widget hears of it as a PaletteChange and redraws what it tints itself:
    // the windows from the application, the others as the sheet is first set or
    // from the pass below.
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    if (qApp->styleSheet() != styleSheet()) {
        qApp->setStyleSheet(styleSheet());
        return;
    }
    // Under a style sheet a widget takes its palette neither from its parent nor
    // from the application's change: it keeps the one it was polished in. Those
    // the sheet styles are polished anew, so that its palette() rules read the new
    // palette; the others only work theirs out again. Setting the sheet again, or
    // polishing every widget, would do too, but matches every rule against every
    // widget: setting it also told each that its style changed, and each worked
    // its layout out again (some 130 ms with the settings open over the window);
    // polishing each held the switch some 10 ms.
    // A widget's PaletteChange may rebuild its children: those gone meanwhile are passed.
    QList<QPointer<QWidget>> widgets;
    for (QWidget *widget : QApplication::allWidgets())
        widgets.append(widget);
    for (const QPointer<QWidget> &widget : std::as_const(widgets)) {
        if (!widget)
            continue;
        if (widget->testAttribute(Qt::WA_StyleSheetTarget)) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
            widget->update();
        } else {
            QEvent changed(QEvent::ApplicationPaletteChange);
            QCoreApplication::sendEvent(widget, &changed);
        }
    }
}

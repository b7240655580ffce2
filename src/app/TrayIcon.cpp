#include "app/TrayIcon.h"

#include "app/AppDelegate.h"
#include "app/StatusNotifierItem.h"
#include "model/BackgroundWork.h"
#include "model/ConsoleLine.h"
#include "model/Later.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/PromptCommandRunner.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

namespace {

const QString appIconPath = QStringLiteral(":/app/quillovane.svg");

// Qt's own question: its tray items go over the bus when a watcher is there and
// says a panel shows its items. Asked on a worker thread; it waits for the bus.
bool qtTrayGoesOverTheBus(const QDBusConnection &bus)
{
    const QString watcher = QString::fromLatin1(StatusNotifierItem::watcherService);
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QString::fromLatin1(StatusNotifierItem::watcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get);
    // A watcher that cannot say counts as one that may: the X tray item is
    // then not risked.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return true;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

void deleteOnItsThread(StatusNotifierItem *item)
{
    if (item->thread() == QThread::currentThread())
        delete item;
    else
        item->deleteLater();
}

} // namespace

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
{
}

TrayIcon::~TrayIcon()
{
    delete m_popover;
}

QFuture<TrayIcon::Host> TrayIcon::lookForTrayHost()
{
    QThread *home = QThread::currentThread();
    return QtConcurrent::run(BackgroundWork::pool(), [home] {
        Host host;
        // The first use of the session bus connects to it, which waits for the
        // bus too.
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (StatusNotifierItem *item = StatusNotifierItem::create(bus, QStringLiteral("quillovane"),
                                                                  QStringLiteral("Quillovane"), home))
            host.busItem.reset(item, deleteOnItsThread);
        // Qt takes its answer, once per process, while the first item is made
        // (the probe). It is known to be "the X tray" only when the same
        // question gives that before and after; where it may be "the bus",
        // Qt's items are never made. Where the question says "the bus" before,
        // Qt is not asked at all.
        static QMutex qtAsked;
        static std::optional<bool> qtAnswer;
        QMutexLocker lock(&qtAsked);
        if (!qtAnswer) {
            if (qtTrayGoesOverTheBus(bus)) {
                host.xTrayItemAllowed = false;
                return host;
            }
            {
                // An item never shown stays a plain object: nothing of it
                // reaches the window system, and it ends on the thread that made it.
                QSystemTrayIcon probe;
            }
            qtAnswer = qtTrayGoesOverTheBus(bus);
        }
        host.xTrayItemAllowed = !*qtAnswer;
        return host;
    });
}

void TrayIcon::setTrayHost(const Host &host)
{
    if (m_itemMade)
        return;
    m_busItem = host.busItem;
    m_xTrayItemAllowed = host.xTrayItemAllowed;
}

void TrayIcon::setupStatusBar(CategoryViewModel *categoryViewModel, ContentViewModel *contentViewModel,
                              ChattingInputViewModel *chattingInputViewModel)
{
    m_categoryViewModel = categoryViewModel;
    m_contentViewModel = contentViewModel;
    m_chattingInputViewModel = chattingInputViewModel;
    printConsoleLine(QStringLiteral("TrayIcon: Setting up the tray item..."));

    if (!m_itemMade) {
        m_itemMade = true;
        m_toolTip = QStringLiteral("Quillovane");
        applyDefaultIcon();
        if (m_busItem) {
            m_busItem->setIcon(m_icon);
            m_busItem->setToolTip(m_toolTip);
            connect(m_busItem.get(), &StatusNotifierItem::activated, this, &TrayIcon::togglePopoverAt);
            connect(m_busItem.get(), &StatusNotifierItem::takenChanged, this, &TrayIcon::placeItem);
            m_busItem->show();
        }
        // Made whether or not a tray is there now: a panel that starts after
        // the application (autostart, a panel restart) takes the item when it comes.
        placeItem();
        printConsoleLine(QStringLiteral("TrayIcon: Item configured"));
    }
    const bool visible = (m_statusItem && m_statusItem->isVisible()) || (m_busItem && m_busItem->isTakenByWatcher());
    printConsoleLine(QStringLiteral("TrayIcon: Tray item ready, visible: ")
                     + (visible ? QStringLiteral("true") : QStringLiteral("false")));
    setupPopover();
}

void TrayIcon::placeItem()
{
    if (m_busItem && m_busItem->isTakenByWatcher()) {
        if (m_statusItem)
            m_statusItem->hide();
        return;
    }
    if (!m_xTrayItemAllowed)
        return;
    if (!m_statusItem) {
        m_statusItem = new QSystemTrayIcon(this);
        m_statusItem->setToolTip(m_toolTip);
        if (!m_icon.isNull())
            m_statusItem->setIcon(m_icon);
        connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                togglePopover();
        });
    }
    m_statusItem->show();
}

void TrayIcon::applyDefaultIcon()
{
    if (QFile::exists(appIconPath)) {
        setItemIcon(QIcon(appIconPath));
        printConsoleLine(QStringLiteral("TrayIcon: Set the application's logo icon"));
        return;
    }
    if (m_icons) {
        const QIcon icon = m_icons(QStringLiteral("note.text"));
        if (!icon.isNull()) {
            setItemIcon(icon);
            printConsoleLine(QStringLiteral("TrayIcon: Set the note icon of the icon set"));
        }
    }
}

void TrayIcon::setItemIcon(const QIcon &icon)
{
    m_icon = icon;
    if (m_statusItem)
        m_statusItem->setIcon(icon);
    if (m_busItem)
        m_busItem->setIcon(icon);
}

void TrayIcon::setItemToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    if (m_statusItem)
        m_statusItem->setToolTip(toolTip);
    if (m_busItem)
        m_busItem->setToolTip(toolTip);
}

void TrayIcon::setupPopover()
{
    const QList<Category> categories = m_categoryViewModel ? m_categoryViewModel->categories() : QList<Category>();
    delete m_popover;
    m_popover = new TrayPopup(categories, m_icons);
    QPointer<TrayIcon> self(this);
    if (m_categoryViewModel) {
        connect(m_categoryViewModel, &CategoryViewModel::categoriesChanged, m_popover, [self] {
            if (self && self->m_popover && self->m_categoryViewModel)
                self->m_popover->setExistingCategories(self->m_categoryViewModel->categories());
        });
    }
    connect(m_popover, &TrayPopup::submitted, this,
            [self](const QString &text, const std::optional<QUuid> &categoryId, bool isEvent) {
                if (self)
                    self->createNoteFromPopover(text, categoryId, isEvent);
            });
    connect(m_popover, &TrayPopup::openMainWindowRequested, this, [self] {
        if (self)
            self->openMainWindow();
    });
    connect(m_popover, &TrayPopup::quitRequested, this, [self] {
        if (self)
            self->quit();
    });
}

void TrayIcon::togglePopover()
{
    if (!m_itemMade || !m_popover)
        return;
    if (m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    QRect anchor = m_statusItem && m_statusItem->isVisible() ? m_statusItem->geometry() : QRect();
    if (!anchor.isValid() || anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    m_popover->popUpAt(anchor);
}

void TrayIcon::togglePopoverAt(const QPoint &position)
{
    if (!m_itemMade || !m_popover)
        return;
    if (m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    // Some panels tell no place (0, 0): the pointer is where the click was.
    m_popover->popUpAt(QRect(position.isNull() ? QCursor::pos() : position, QSize(1, 1)));
}

void TrayIcon::createNoteFromPopover(const QString &text, const std::optional<QUuid> &categoryId, bool isEvent)
{
    if (!m_chattingInputViewModel || !m_contentViewModel) {
        printConsoleLine(QStringLiteral("ChattingInputViewModel or ContentViewModel not available"));
        return;
    }
    std::optional<Category> category;
    if (categoryId && m_categoryViewModel) {
        for (const Category &candidate : m_categoryViewModel->categories()) {
            if (candidate.id == *categoryId) {
                category = candidate;
                break;
            }
        }
    }
    // The same rules as the composer's send, without its draft: blanks make no
    // note, a prompt command runs its prompt, the Event switch lets the
    // composer's input mode make a checklist.
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        ChattingInputViewModel &composer = *m_chattingInputViewModel;
        const QDateTime now = QDateTime::currentDateTime();
        if (const auto command = composer.promptCommandRunner().parsePromptCommand(text))
            composer.promptCommandRunner().runPromptCommand(command->prompt, command->text, category, now);
        else
            composer.createTextNote(trimmed, category, now, composer.isEventMode(!isEvent), std::nullopt, false);
    }
    printConsoleLine(QStringLiteral("Created note via ChattingInputViewModel: ") + text + QStringLiteral(" in category: ")
                     + (categoryId ? categoryId->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("All Notes"))
                     + QStringLiteral(", isEvent: ") + (isEvent ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_popover)
        m_popover->close();
}

void TrayIcon::openMainWindow()
{
    if (m_popover)
        m_popover->close();
    Later::call(this, [] {
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->showMainWindow();
    });
}

void TrayIcon::quit()
{
    if (m_popover)
        m_popover->close();
    // Not quit(): that asks the main window to close, which only hides it.
    QCoreApplication::exit(0);
}

void TrayIcon::setRecordingIndicator(bool recording)
{
    if (!m_itemMade)
        return;
    m_isRecording = recording;
    if (!recording) {
        applyDefaultIcon();
        setItemToolTip(QStringLiteral("Quillovane"));
        return;
    }
    if (m_icons) {
        const QIcon icon = m_icons(QStringLiteral("waveform.circle.fill"));
        if (!icon.isNull())
            setItemIcon(icon);
    }
    setItemToolTip(QStringLiteral("Recording"));
}

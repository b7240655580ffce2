#include "app/TrayIcon.h"

#include "app/AppDelegate.h"
#include "model/ConsoleLine.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/PromptCommandRunner.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtConcurrent>

namespace {

const QString appIconPath = QStringLiteral(":/app/quillovane.svg");

} // namespace

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
{
}

TrayIcon::~TrayIcon()
{
    delete m_popover;
}

QFuture<void> TrayIcon::lookForTrayHost()
{
    // An item never shown stays a plain object: nothing of it reaches the
    // window system, and it ends on the thread that made it.
    return QtConcurrent::run([] { QSystemTrayIcon probe; });
}

void TrayIcon::setupStatusBar(CategoryViewModel *categoryViewModel, ContentViewModel *contentViewModel,
                              ChattingInputViewModel *chattingInputViewModel)
{
    m_categoryViewModel = categoryViewModel;
    m_contentViewModel = contentViewModel;
    m_chattingInputViewModel = chattingInputViewModel;
    printConsoleLine(QStringLiteral("StatusBarController: Setting up status bar..."));

    if (!m_statusItem) {
        // Made whether or not a tray is there now: a panel that starts after the
        // application (autostart, a panel restart) takes the item when it comes.
        m_statusItem = new QSystemTrayIcon(this);
        m_statusItem->setToolTip(QStringLiteral("Quillovane"));
        applyDefaultIcon();
        connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                togglePopover();
        });
        printConsoleLine(QStringLiteral("StatusBarController: Button configured"));
    }
    m_statusItem->show();
    printConsoleLine(QStringLiteral("StatusBarController: Status item ready, visible: ")
                     + (m_statusItem->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
    setupPopover();
}

void TrayIcon::applyDefaultIcon()
{
    if (!m_statusItem)
        return;
    if (QFile::exists(appIconPath)) {
        m_statusItem->setIcon(QIcon(appIconPath));
        printConsoleLine(QStringLiteral("StatusBarController: Set logo icon from assets"));
        return;
    }
    if (m_icons) {
        const QIcon icon = m_icons(QStringLiteral("note.text"));
        if (!icon.isNull()) {
            m_statusItem->setIcon(icon);
            printConsoleLine(QStringLiteral("StatusBarController: Set note.text system icon"));
        }
    }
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
    if (!m_statusItem || !m_popover)
        return;
    if (m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    QRect anchor = m_statusItem->geometry();
    if (!anchor.isValid() || anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    m_popover->popUpAt(anchor);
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
    QTimer::singleShot(0, this, [] {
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
    if (!m_statusItem)
        return;
    m_isRecording = recording;
    if (!recording) {
        applyDefaultIcon();
        m_statusItem->setToolTip(QStringLiteral("Quillovane"));
        return;
    }
    if (m_icons) {
        const QIcon icon = m_icons(QStringLiteral("waveform.circle.fill"));
        if (!icon.isNull())
            m_statusItem->setIcon(icon);
    }
    m_statusItem->setToolTip(QStringLiteral("Recording"));
}

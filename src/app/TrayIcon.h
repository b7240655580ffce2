#pragma once

#include "app/TrayPopup.h"

#include <QFuture>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

class CategoryViewModel;
class ChattingInputViewModel;
class ContentViewModel;
class QSystemTrayIcon;
class StatusNotifierItem;

// The application's tray item, for as long as it runs (also while the main
// window is hidden): a click opens the quick-note popup; while a recording runs
// the icon shows the recording symbol.
//
// Where the desktop's panel takes items over the session bus (a
// StatusNotifier watcher is there), the item is our own bus item; otherwise it
// is a QSystemTrayIcon in the X tray. It moves to the bus whenever a watcher
// takes it, and back into the X tray when the watcher leaves where Qt's items
// may go there (else it waits on the bus for the watcher's return).
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // What the desktop's tray speaks, found on a worker thread.
    struct Host {
        // Exported on the session bus and following its watcher; none without a bus.
        std::shared_ptr<StatusNotifierItem> busItem;
        // Qt's own tray item goes into the X tray. Qt decides once, when its
        // first tray item is made, whether its items go over the bus instead,
        // and keeps that: its bus item waits for the bus on the GUI thread, so
        // it is never made.
        bool xTrayItemAllowed = true;
    };
    // Call it on the GUI thread; the bus item is handed to it.
    static QFuture<Host> lookForTrayHost();
    // What lookForTrayHost() found, before setupStatusBar(); without it the
    // item goes into the X tray.
    void setTrayHost(const Host &host);

    // Symbols for the item and the popup; without it the item shows the
    // application icon and the popup draws no symbols.
    void setIconLookup(TrayPopup::IconLookup icons) { m_icons = std::move(icons); }

    // Keeps the three weakly, creates the tray item (once; it docks into a tray
    // whenever one appears) and builds a new popup over the categories as they
    // are now.
    void setupStatusBar(CategoryViewModel *categoryViewModel, ContentViewModel *contentViewModel,
                        ChattingInputViewModel *chattingInputViewModel);
    void setupPopover();
    // Opens the popup next to the tray item (or the pointer, when the tray tells
    // no place), or closes it.
    void togglePopover();
    // The same from a click the panel reports at `position` on the screen.
    void togglePopoverAt(const QPoint &position);
    // Makes a note from the popup's text through its own road: the main
    // composer's unsent text and attachments are left alone.
    void createNoteFromPopover(const QString &text, const std::optional<QUuid> &categoryId, bool isEvent);
    void openMainWindow();
    void quit();
    void setRecordingIndicator(bool recording);

    // Whether setupStatusBar() has made the item.
    bool hasStatusItem() const { return m_itemMade; }
    // The item in the X tray, once made.
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    StatusNotifierItem *busItem() const { return m_busItem.get(); }
    TrayPopup *popover() const { return m_popover; }
    bool isRecording() const { return m_isRecording; }

private:
    void applyDefaultIcon();
    void setItemIcon(const QIcon &icon);
    void setItemToolTip(const QString &toolTip);
    // Shows the item in the X tray unless a watcher has it on the bus.
    void placeItem();

    bool m_itemMade = false;
    QIcon m_icon;
    QString m_toolTip;
    QSystemTrayIcon *m_statusItem = nullptr;
    std::shared_ptr<StatusNotifierItem> m_busItem;
    bool m_xTrayItemAllowed = true;
    TrayPopup *m_popover = nullptr;
    QPointer<CategoryViewModel> m_categoryViewModel;
    QPointer<ContentViewModel> m_contentViewModel;
    QPointer<ChattingInputViewModel> m_chattingInputViewModel;
    bool m_isRecording = false;
    TrayPopup::IconLookup m_icons;
};

#pragma once

#include "app/TrayPopup.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class CategoryViewModel;
class ChattingInputViewModel;
class ContentViewModel;
class QSystemTrayIcon;

// The application's tray item, for as long as it runs (also while the main
// window is hidden): a click opens the quick-note popup; while a recording runs
// the icon shows the recording symbol.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Asks, on a worker thread, what the desktop's tray speaks. Qt asks the
    // session bus whether a tray host listens there the first time a tray item
    // is made, and keeps the answer: an item made once this has finished
    // waits for no answer of the bus on the GUI thread.
    static QFuture<void> lookForTrayHost();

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
    // Makes a note from the popup's text through its own road: the main
    // composer's unsent text and attachments are left alone.
    void createNoteFromPopover(const QString &text, const std::optional<QUuid> &categoryId, bool isEvent);
    void openMainWindow();
    void quit();
    void setRecordingIndicator(bool recording);

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    TrayPopup *popover() const { return m_popover; }
    bool isRecording() const { return m_isRecording; }

private:
    void applyDefaultIcon();

    QSystemTrayIcon *m_statusItem = nullptr;
    TrayPopup *m_popover = nullptr;
    QPointer<CategoryViewModel> m_categoryViewModel;
    QPointer<ContentViewModel> m_contentViewModel;
    QPointer<ChattingInputViewModel> m_chattingInputViewModel;
    bool m_isRecording = false;
    TrayPopup::IconLookup m_icons;
};

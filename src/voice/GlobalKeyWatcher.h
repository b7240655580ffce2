#pragma once

#include <QObject>
#include <QString>

#include <expected>
#include <memory>

class QSocketNotifier;

// Watches every key press and release of the X display, whichever application
// has the focus: XInput2 raw key events on a connection of its own, read when
// its socket has data. Not available under Wayland or without an X display.
class GlobalKeyWatcher : public QObject
{
    Q_OBJECT
public:
    explicit GlobalKeyWatcher(QObject *parent = nullptr);
    ~GlobalKeyWatcher() override;

    // Refuses at once, with the reason, where there is no X display to try.
    // Otherwise the connection is made on a thread of its own, since it takes
    // several round trips to the X server and a busy server answers them in
    // hundreds of milliseconds; it ends in opened() or unavailable().
    std::expected<void, QString> open();
    void close();
    bool isOpen() const { return m_display != nullptr; }

    struct Opening;

signals:
    void opened();
    // The text says why the display cannot be watched.
    void unavailable(const QString &reason);
    // The key's keysym in the display's first group and level.
    void keyEvent(unsigned long keysym, bool pressed);

private:
    void finishOpening(const std::shared_ptr<Opening> &opening);
    void readEvents();

    void *m_display = nullptr; // Display *
    int m_opcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    std::shared_ptr<Opening> m_opening;
};

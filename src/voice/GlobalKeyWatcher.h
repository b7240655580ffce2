#pragma once

#include <QObject>
#include <QString>

#include <expected>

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

    // The text says why the display cannot be watched.
    std::expected<void, QString> open();
    void close();
    bool isOpen() const { return m_display != nullptr; }

signals:
    // The key's keysym in the display's first group and level.
    void keyEvent(unsigned long keysym, bool pressed);

private:
    void readEvents();

    void *m_display = nullptr; // Display *
    int m_opcode = 0;
    QSocketNotifier *m_notifier = nullptr;
};

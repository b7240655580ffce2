#pragma once

#include "model/SystemSetting.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class GlobalKeyWatcher;

// Turns the presses of the voice trigger key into exactly one key-down and one
// key-up callback each. Inside the application it watches key events through
// an event filter; with global voice input on it also watches the whole X
// display. A press seen by both is one press. The callbacks run later on the
// GUI thread, never inside the event handling. The other key of the trigger's
// family (left Super for right Super) is ignored.
class VoiceActivationKeyListener : public QObject
{
    Q_OBJECT
public:
    VoiceActivationKeyListener(VoiceTriggerKey key, bool enableGlobal, std::function<void()> onKeyDown,
                               std::function<void()> onKeyUp, QObject *parent = nullptr);
    ~VoiceActivationKeyListener() override;

    // Installs the listeners; does nothing while they are installed. The
    // display is watched once its connection is made, off the GUI thread; when
    // it cannot be, says so once per process and goes on with the
    // in-application listener alone.
    void start();
    void stop();

    VoiceTriggerKey key() const { return m_key; }
    // A new key applies from the next event; the key counts as up.
    void setKey(VoiceTriggerKey key);
    bool enableGlobal() const { return m_enableGlobal; }
    // Restarts the listeners; the key counts as up.
    void setEnableGlobal(bool enable);
    bool isKeyPressed() const { return m_isKeyPressed; }
    void setKeyPressed(bool pressed) { m_isKeyPressed = pressed; }

    bool isListening() const { return m_listening; }
    bool isListeningGlobally() const;
    // Why the display could not be watched the last time it was tried; none
    // once it could be.
    std::optional<QString> globalUnavailableReason() const { return m_globalUnavailableReason; }
    // The console line that tells it.
    static QString unavailableLine(const QString &reason);

    // One press or release of a key, by its X keysym.
    void handle(unsigned long keysym, bool pressed);

signals:
    // Each time the display cannot be watched.
    void globalListenerUnavailable(const QString &reason);
    // Each time watching the display begins.
    void globalListenerAvailable();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveUpGlobal(const QString &reason);

    VoiceTriggerKey m_key;
    bool m_enableGlobal;
    std::function<void()> m_onKeyDown;
    std::function<void()> m_onKeyUp;
    bool m_isKeyPressed = false;
    bool m_listening = false;
    GlobalKeyWatcher *m_global = nullptr;
    std::optional<QString> m_globalUnavailableReason;
};

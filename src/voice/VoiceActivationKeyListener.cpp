#include "voice/VoiceActivationKeyListener.h"

#include "model/ConsoleLine.h"
#include "model/Later.h"
#include "voice/GlobalKeyWatcher.h"
#include "voice/VoiceTriggerKeyNames.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <atomic>

VoiceActivationKeyListener::VoiceActivationKeyListener(VoiceTriggerKey key, bool enableGlobal,
                                                       std::function<void()> onKeyDown, std::function<void()> onKeyUp,
                                                       QObject *parent)
    : QObject(parent)
    , m_key(key)
    , m_enableGlobal(enableGlobal)
    , m_onKeyDown(std::move(onKeyDown))
    , m_onKeyUp(std::move(onKeyUp))
{
}

VoiceActivationKeyListener::~VoiceActivationKeyListener()
{
    stop();
}

void VoiceActivationKeyListener::start()
{
    if (m_listening)
        return;
    m_listening = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (!m_enableGlobal)
        return;
    m_global = new GlobalKeyWatcher(this);
    connect(m_global, &GlobalKeyWatcher::keyEvent, this, &VoiceActivationKeyListener::handle);
    connect(m_global, &GlobalKeyWatcher::opened, this, [this] {
        m_globalUnavailableReason.reset();
        emit globalListenerAvailable();
    });
    connect(m_global, &GlobalKeyWatcher::unavailable, this, &VoiceActivationKeyListener::giveUpGlobal);
    if (const auto opening = m_global->open(); !opening)
        giveUpGlobal(opening.error());
}

void VoiceActivationKeyListener::giveUpGlobal(const QString &reason)
{
    // Called from the watcher's own signal as well: it goes once that is done.
    m_global->deleteLater();
    m_global = nullptr;
    m_globalUnavailableReason = reason;
    static std::atomic<bool> reported = false;
    if (!reported.exchange(true))
        printConsoleLine(unavailableLine(reason));
    emit globalListenerUnavailable(reason);
}

void VoiceActivationKeyListener::stop()
{
    if (!m_listening)
        return;
    m_listening = false;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    delete m_global;
    m_global = nullptr;
}

QString VoiceActivationKeyListener::unavailableLine(const QString &reason)
{
    return QStringLiteral("Global voice input is not available: ") + reason;
}

bool VoiceActivationKeyListener::isListeningGlobally() const
{
    return m_global && m_global->isOpen();
}

void VoiceActivationKeyListener::setKey(VoiceTriggerKey key)
{
    m_key = key;
    m_isKeyPressed = false;
}

void VoiceActivationKeyListener::setEnableGlobal(bool enable)
{
    m_enableGlobal = enable;
    m_isKeyPressed = false;
    if (m_listening) {
        stop();
        start();
    }
}

void VoiceActivationKeyListener::handle(unsigned long keysym, bool pressed)
{
    if (!VoiceTriggerKeyNames::keysyms(m_key).contains(keysym))
        return;
    if (pressed == m_isKeyPressed)
        return; // the same press seen again, by the other listener or as a repeat
    m_isKeyPressed = pressed;
    const std::function<void()> &callback = pressed ? m_onKeyDown : m_onKeyUp;
    Later::call(this, [callback] {
        if (callback)
            callback();
    });
}

bool VoiceActivationKeyListener::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (!key->isAutoRepeat() && key->nativeVirtualKey() != 0)
            handle(key->nativeVirtualKey(), event->type() == QEvent::KeyPress);
    }
    return QObject::eventFilter(watched, event);
}

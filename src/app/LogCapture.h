#pragma once

#include "app/OutputCapture.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>

class LogStoreVM;

// The process's standard output and standard error on their way into the in-app
// log. Started first thing, it holds what is printed before the log store
// exists (start-up, the store, voice set-up) and hands it over, in order and
// with the time each text came, once the store is given; from then on every
// text goes straight to the store. Everything still reaches the original
// standard output as well.
class LogCapture : public QObject
{
    Q_OBJECT

public:
    // Texts held for a store that never comes stop here; the output itself
    // still passes through.
    static constexpr qsizetype maxHeldCharacters = 1024 * 1024;

    explicit LogCapture(QObject *parent = nullptr);

    // Redirects standard output and standard error; false when already running
    // or when the redirection cannot be made.
    bool start();
    bool isRunning() const { return m_capture.isRunning(); }
    void setLogStore(LogStoreVM *logStore);

private:
    void take(const QString &text);

    struct Held {
        QTime at;
        QString text;
    };
    OutputCapture m_capture;
    QPointer<LogStoreVM> m_logStore;
    QList<Held> m_held;
    qsizetype m_heldCharacters = 0;
};

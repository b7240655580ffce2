#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per product folder. The first launch locks a file in the
// folder before the store is opened and holds the lock for the life of the
// process; a later launch finds it held, asks the running instance to show its
// window and leaves, so the store and the log are never opened twice. The
// system drops the lock of a process that ended, crashed or not, so nothing
// left behind blocks a later launch. The holder keeps its state in the lock
// file, so that a later launch that gets no answer knows whether to wait (the
// holder is starting or quitting) or to say that it cannot be reached.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        claimed, // this process is the instance
        handedOver, // the running instance was asked to show itself
        unreachable, // an instance holds the lock but cannot take a request
        failed, // the lock could not be taken; see errorString()
    };

    // `serverName` empty: the name derived from the folder (serverNameFor).
    explicit SingleInstance(QString folder, QString serverName = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens for later launches, or hands over to the
    // process that holds it. An instance that is starting may hold the lock
    // without answering yet: this keeps trying for `patienceMs`. One that is
    // quitting is waited for up to `quitPatienceMs`, and this launch starts
    // once it has gone. One whose hand-over socket is gone is unreachable at
    // once.
    Claim claim(int patienceMs = 5000, int quitPatienceMs = 30000);
    // The application is quitting: later launches no longer hand over to it,
    // they wait for it to end and start.
    void prepareToQuit();
    QString errorString() const { return m_error; }

    QString lockPath() const;
    QString serverName() const { return m_serverName; }

    // In the user's runtime folder when there is one, else in the product folder
    // itself: either way only the user can reach it, and each product folder
    // has its own.
    static QString serverNameFor(const QString &folder);

signals:
    // A later launch asked for the main window.
    void showRequested();

private:
    enum class State { unknown, starting, listening, unreachable, quitting };
    void writeState(State state);
    State readState() const;
    bool tryLock();
    bool handOver() const;
    void listen();

    QString m_folder;
    QString m_serverName;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};

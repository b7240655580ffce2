#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QVariant>

// Saves settings on a thread of its own, in the order they were given.
// QSettings saves its file with a synced write, and a busy disk holds whoever
// waits for that sync for hundreds of milliseconds: the GUI thread must not.
// For values that change while the window is in use; its owner reads them back
// only before the first write.
class SettingsWriter
{
public:
    SettingsWriter();
    // Waits for what was given: nothing is lost when the owner goes.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter &) = delete;
    SettingsWriter &operator=(const SettingsWriter &) = delete;

    void setValue(const QString &key, const QVariant &value);
    // Returns once every value given so far is in the file.
    void flush();

private:
    struct Given {
        quint64 generation = 0;
        QVariant value;
    };

    QMutex m_lock;
    QHash<QString, Given> m_given; // given and not saved yet
    quint64 m_lastGeneration = 0;
    QThreadPool m_lane;
};

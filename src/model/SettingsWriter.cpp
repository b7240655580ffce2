#include "model/SettingsWriter.h"

#include <QSettings>

SettingsWriter::SettingsWriter()
{
    m_lane.setMaxThreadCount(1);
}

SettingsWriter::~SettingsWriter()
{
    flush();
}

void SettingsWriter::setValue(const QString &key, const QVariant &value)
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_lock);
        generation = ++m_lastGeneration;
        m_given.insert(key, {generation, value});
    }
    m_lane.start([this, key, generation] {
        QVariant latest;
        {
            QMutexLocker lock(&m_lock);
            const auto found = m_given.constFind(key);
            // A later value of the key is queued behind this one: one save does for both.
            if (found == m_given.constEnd() || found->generation != generation)
                return;
            latest = found->value;
            m_given.erase(found);
        }
        QSettings().setValue(key, latest); // saved as the temporary goes
    });
}

void SettingsWriter::flush()
{
    m_lane.waitForDone();
}

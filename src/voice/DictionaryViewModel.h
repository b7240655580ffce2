#pragma once

#include "model/DictionaryEntry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Store;
class StoreTransaction;
class VoiceSettings;

// The custom dictionary: the user's replacement rules, oldest first, applied in
// that order to every transcript. Each change is one store transaction; after a
// successful one the list is fetched again, after a failed one it stays as it was
// and "Failed to save dictionary entry: " is printed.
class DictionaryViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryEntry> entries READ entries NOTIFY entriesChanged)

public:
    // One row of an import, in file order.
    struct ImportRow {
        QString sourceWord;
        QString targetWord;
        bool isCaseSensitive = false;
        bool isEnabled = true;
    };

    DictionaryViewModel(Store &store, VoiceSettings *settings, QObject *parent = nullptr);

    QList<DictionaryEntry> entries() const { return m_entries; }

    void fetchEntries();
    // The text after every enabled entry's replacement, unless the settings
    // switch the dictionary off.
    QString applyReplacements(const QString &text) const;
    // Every occurrence of the source, left to right and without overlaps; no
    // word bounds; canonically equivalent texts match. An empty source changes nothing.
    static QString replaceAll(const QString &text, const QString &sourceWord, const QString &targetWord,
                              bool isCaseSensitive);

    // Each answers whether the change was saved.
    bool addEntry(const QString &sourceWord, const QString &targetWord, bool isCaseSensitive, bool isEnabled);
    // Writes an edited entry; its modification date becomes now.
    bool updateEntry(const DictionaryEntry &entry);
    bool deleteEntries(const QList<QString> &ids);
    bool setCaseSensitive(const QList<DictionaryEntry> &entries, bool value);
    bool setEnabled(const QList<DictionaryEntry> &entries, bool value);
    // All rows in one transaction: all are added, or none.
    bool importEntries(const QList<ImportRow> &rows);

signals:
    void entriesChanged();

private:
    enum class Flag { caseSensitive, enabled };
    bool setFlagOnAllEntries(const QList<DictionaryEntry> &entries, bool value, Flag flag);
    bool save(const std::function<void(StoreTransaction &)> &work);

    Store &m_store;
    QPointer<VoiceSettings> m_settings;
    QList<DictionaryEntry> m_entries;
};

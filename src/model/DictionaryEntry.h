#pragma once

#include "model/StoreRowTag.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

// One replacement rule of the custom dictionary. Its id is the upper-case text of
// a UUID, not a UUID value.
struct DictionaryEntry {
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QString sourceWord;
    QString targetWord;
    bool isCaseSensitive = false;
    bool isEnabled = true;
    QDateTime dateCreated = QDateTime::currentDateTime();
    QDateTime dateModified = QDateTime::currentDateTime();

    DictionaryEntry() = default;
    explicit DictionaryEntry(StoreRowTag)
        : id()
        , dateCreated()
        , dateModified()
    {
    }
    DictionaryEntry(QString sourceWord, QString targetWord, bool isCaseSensitive, bool isEnabled)
        : sourceWord(std::move(sourceWord))
        , targetWord(std::move(targetWord))
        , isCaseSensitive(isCaseSensitive)
        , isEnabled(isEnabled)
    {
    }

    friend bool operator==(const DictionaryEntry &a, const DictionaryEntry &b) { return a.id == b.id; }
};

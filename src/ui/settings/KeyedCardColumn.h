#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>

class QVBoxLayout;
class QWidget;

// Keeps one card per id in a column, in the order of the latest list. A card
// whose id stays is kept (with its focus, cursor and typed text) and only asked
// to refresh; new ids get new cards, cards of gone ids are removed.
class KeyedCardColumn
{
public:
    // Cards go into `layout` from `firstIndex` on.
    KeyedCardColumn(QVBoxLayout *layout, int firstIndex = 0);

    void sync(const QList<QUuid> &ids, const std::function<QWidget *(const QUuid &)> &make,
              const std::function<void(QWidget *)> &refresh);
    QWidget *card(const QUuid &id) const { return m_cards.value(id); }
    int count() const { return m_cards.size(); }
    void setFirstIndex(int index) { m_firstIndex = index; }

private:
    QVBoxLayout *m_layout;
    int m_firstIndex;
    QHash<QUuid, QWidget *> m_cards;
};

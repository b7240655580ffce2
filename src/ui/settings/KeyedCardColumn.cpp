#include "ui/settings/KeyedCardColumn.h"

#include <QVBoxLayout>
#include <QWidget>

KeyedCardColumn::KeyedCardColumn(QVBoxLayout *layout, int firstIndex)
    : m_layout(layout)
    , m_firstIndex(firstIndex)
{
}

void KeyedCardColumn::sync(const QList<QUuid> &ids, const std::function<QWidget *(const QUuid &)> &make,
                           const std::function<void(QWidget *)> &refresh)
{
    QHash<QUuid, QWidget *> kept;
    for (const QUuid &id : ids) {
        QWidget *card = m_cards.take(id);
        if (card)
            refresh(card);
        else
            card = make(id);
        kept.insert(id, card);
    }
    for (QWidget *gone : std::as_const(m_cards)) {
        m_layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;

    // A card already in place is not moved, so the widget with the focus stays.
    for (int i = 0; i < ids.size(); ++i) {
        QWidget *card = m_cards.value(ids.at(i));
        const int wanted = m_firstIndex + i;
        if (m_layout->indexOf(card) == wanted)
            continue;
        m_layout->removeWidget(card);
        m_layout->insertWidget(wanted, card);
        card->show();
    }
}

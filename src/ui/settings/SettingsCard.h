#pragma once

#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

// The frame the service and prompt cards share: a rounded, outlined box on a
// faint secondary tint, with a header strip whose whole rectangle takes clicks.
// A click on the header that no button takes emits headerClicked().
class SettingsCard : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsCard(QWidget *parent = nullptr);

    // Which cards are open lives for the run, keyed by the id of what the card
    // shows: it survives refetches and page changes and is gone after a restart.
    // Opening or closing a card saves nothing.
    static bool isOpen(const QUuid &id);
    static void setOpen(const QUuid &id, bool open);

signals:
    void headerClicked();

protected:
    QHBoxLayout *headerLayout() const { return m_headerLayout; }
    // Below the header: blocks shown or hidden by the card.
    QVBoxLayout *bodyLayout() const { return m_bodyLayout; }
    QWidget *header() const { return m_header; }
    // A thin line across the card, above a block.
    QWidget *makeDivider();

    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *const m_header;
    QHBoxLayout *const m_headerLayout;
    QVBoxLayout *const m_bodyLayout;
};

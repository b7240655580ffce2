#pragma once

#include <QWidget>

class QLabel;

// One named setting: its title and a one-sentence description at the left, the
// control at the top right. Lines added under it (hints, status) span the row.
class SettingRow : public QWidget
{
    Q_OBJECT

public:
    SettingRow(const QString &title, const QString &description, QWidget *control, QWidget *parent = nullptr);

    void addLine(QWidget *line);
    QWidget *control() const { return m_control; }

private:
    QLabel *const m_titleLabel;
    QLabel *const m_descriptionLabel;
    QWidget *m_control;
    class QVBoxLayout *m_outer;
};

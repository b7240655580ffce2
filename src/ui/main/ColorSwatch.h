#pragma once

#include <QAbstractButton>
#include <QColor>

// One colour of the category sheet's palette: a filled circle, with a white check
// mark and outline while it is the chosen colour.
class ColorSwatch : public QAbstractButton
{
    Q_OBJECT

public:
    ColorSwatch(const QString &hex, QWidget *parent = nullptr);

    QString hex() const { return m_hex; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_hex;
    QColor m_color;
    bool m_marked = false;
};

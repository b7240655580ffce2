#pragma once

#include <QAbstractButton>

// An on/off control drawn as a switch (a track with a sliding knob); a checkable
// button underneath, so Space toggles it and assistive tools read its state.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

#pragma once

class QLabel;
class QPushButton;
class QWidget;

// The look the note sheets share: a centred rounded heading, small secondary field
// labels, fields on a rounded window-coloured background outlined in the accent
// colour, and a Cancel / Save row.
namespace SheetStyle {

void styleHeading(QLabel *heading);
void styleFieldLabel(QLabel *label);
// For a QLineEdit or a QPlainTextEdit; `verticalPadding` is 12 for a line, 16 for an editor.
void styleField(QWidget *field, int verticalPadding);
void styleButtons(QPushButton *cancel, QPushButton *save);
// A thin line between the fields and the buttons.
QWidget *divider(QWidget *parent);

} // namespace SheetStyle

#pragma once

#include <functional>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The look the note sheets share: a centred rounded heading, small secondary field
// labels, fields on a rounded window-coloured background outlined in the accent
// colour, and a Cancel / Save row.
namespace SheetStyle {

void styleHeading(QLabel *heading);
void styleFieldLabel(QLabel *label);
// For a QLineEdit or a QPlainTextEdit; the style sheet knows it as a sheet field.
void styleField(QWidget *field);
void styleButtons(QPushButton *cancel, QPushButton *save);
// A thin line between the fields and the buttons.
QWidget *divider(QWidget *parent);

// The sheet's column, its heading first.
QVBoxLayout *sheetLayout(QDialog *sheet, QLabel *heading);
// A field under its label, added to the column.
void addField(QBoxLayout *column, QLabel *label, QWidget *field, int stretch = 0);
// The divider and the Cancel / Save row closing the column; Cancel rejects the
// sheet, Save, Ctrl+Return and Ctrl+Enter call `save`.
void addButtons(QBoxLayout *column, QDialog *sheet, QPushButton *cancel, QPushButton *save,
                const std::function<void()> &onSave);

} // namespace SheetStyle

#include "ui/common/SheetStyle.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace SheetStyle {

void styleHeading(QLabel *heading)
{
    QFont font = heading->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
}

void styleFieldLabel(QLabel *label)
{
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
}

void styleField(QWidget *field)
{
    QFont font = field->font();
    font.setPixelSize(15);
    field->setFont(font);
    field->setProperty("sheetPart", QStringLiteral("field"));
}

void styleButtons(QPushButton *cancel, QPushButton *save)
{
    for (QPushButton *button : {cancel, save}) {
        QFont font = button->font();
        font.setPixelSize(15);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        // Return in a field is the field's business, never a click on these.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setMinimumWidth(88);
    }
    save->setProperty("accent", true);
    save->setProperty("sheetPart", QStringLiteral("save"));
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace SheetStyle

QVBoxLayout *SheetStyle::sheetLayout(QDialog *sheet, QLabel *heading)
{
    styleHeading(heading);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(28);
    layout->addWidget(heading);
    layout->addSpacing(-8);
    return layout;
}

void SheetStyle::addField(QBoxLayout *column, QLabel *label, QWidget *field, int stretch)
{
    styleFieldLabel(label);
    auto *block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(label);
    block->addWidget(field, stretch);
    column->addLayout(block, stretch);
}

void SheetStyle::addButtons(QBoxLayout *column, QDialog *sheet, QPushButton *cancel, QPushButton *save,
                            const std::function<void()> &onSave)
{
    styleButtons(cancel, save);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    save->setObjectName(QStringLiteral("saveButton"));
    save->setAccessibleName(save->text());
    column->addWidget(divider(sheet));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, sheet, onSave);
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, sheet);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, sheet, onSave);
    }
}

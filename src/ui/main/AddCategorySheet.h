#pragma once

#include "model/Category.h"

#include <QDialog>
#include <QList>

#include <optional>

class CategoryViewModel;
class ColorSwatch;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The window-modal sheet that makes a category or edits one: its name, one of 24
// colours and whether it is pinned. What is typed stays in the sheet until
// "Add"/"Save"; a save that fails is reported and the sheet stays open.
class AddCategorySheet : public QDialog
{
    Q_OBJECT

public:
    static const QStringList &colorOptions();

    AddCategorySheet(CategoryViewModel &viewModel, const std::optional<Category> &categoryToEdit,
                     QWidget *parent = nullptr);

    QString selectedColor() const { return m_selectedColor; }

protected:
    // The pin symbol and the Save button take their colours from the palette.
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshSelectedColor();
    void refreshSaveEnabled();
    void save();

    CategoryViewModel &m_viewModel;
    std::optional<Category> m_categoryToEdit;
    QString m_selectedColor;

    QLabel *const m_headingLabel;
    QLabel *const m_nameLabel;
    QLineEdit *const m_nameField;
    QLabel *const m_colorLabel;
    QList<ColorSwatch *> m_colorSwatches;
    QLabel *const m_pinIconLabel;
    QCheckBox *const m_pinSwitch;
    QPushButton *const m_cancelButton;
    QPushButton *const m_saveButton;
};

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

private:
    void buildLayout();
    void bindViewModel();
    void refreshSelectedColor();
    void refreshSaveEnabled();
    void save();

    CategoryViewModel &m_viewModel;
    std::optional<Category> m_categoryToEdit;
    QString m_selectedColor;

    QLabel *m_headingLabel;
    QLabel *m_nameLabel;
    QLineEdit *m_nameField;
    QLabel *m_colorLabel;
    QList<ColorSwatch *> m_colorSwatches;
    QLabel *m_pinIconLabel;
    QCheckBox *m_pinSwitch;
    QPushButton *m_cancelButton;
    QPushButton *m_saveButton;
};

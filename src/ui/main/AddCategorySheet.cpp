#include "ui/main/AddCategorySheet.h"

#include "ui/main/ColorSwatch.h"

#include "model/Color.h"
#include "notes/CategoryViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const newHeading = "New Category";
const char *const editHeading = "Edit Category";
const char *const nameText = "Category Name";
const char *const namePlaceholder = "Enter name";
const char *const colorText = "Color";
const char *const pinText = "Pin to Top";
const char *const cancelText = "Cancel";
const char *const addText = "Add";
const char *const saveText = "Save";
const char *const saveFailedTitle = "Category Not Saved";
const char *const saveFailedText = "The category could not be saved. Your entries are kept, so you can try again.";
constexpr int sheetHeight = 520;
constexpr int swatchColumns = 8;

QString blankTrimmed(const QString &text)
{
    return text.trimmed();
}

} // namespace

const QStringList &AddCategorySheet::colorOptions()
{
    return AppColors::categoryColors();
}

AddCategorySheet::AddCategorySheet(CategoryViewModel &viewModel, const std::optional<Category> &categoryToEdit,
                                   QWidget *parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
    , m_categoryToEdit(categoryToEdit)
    , m_selectedColor(categoryToEdit ? categoryToEdit->color : AppColors::defaultCategoryColor())
    , m_headingLabel(new QLabel(QString::fromUtf8(categoryToEdit ? editHeading : newHeading), this))
    , m_nameLabel(new QLabel(QString::fromUtf8(nameText), this))
    , m_nameField(new QLineEdit(this))
    , m_colorLabel(new QLabel(QString::fromUtf8(colorText), this))
    , m_pinIconLabel(new QLabel(this))
    , m_pinSwitch(new QCheckBox(QString::fromUtf8(pinText), this))
    , m_cancelButton(new QPushButton(QString::fromUtf8(cancelText), this))
    , m_saveButton(new QPushButton(QString::fromUtf8(categoryToEdit ? saveText : addText), this))
{
    setObjectName(QStringLiteral("addCategorySheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_headingLabel->text());
    for (const QString &hex : colorOptions())
        m_colorSwatches.append(new ColorSwatch(hex, this));
    buildLayout();
    bindViewModel();

    m_nameField->setText(categoryToEdit ? categoryToEdit->name : QString());
    m_pinSwitch->setChecked(categoryToEdit && categoryToEdit->stickToTop.value_or(false));
    refreshSelectedColor();
    refreshSaveEnabled();
    if (!categoryToEdit)
        m_nameField->setFocus(Qt::OtherFocusReason);
}

void AddCategorySheet::buildLayout()
{
    resize(460, sheetHeight);

    QFont heading = m_headingLabel->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.6);
    heading.setWeight(QFont::DemiBold);
    m_headingLabel->setFont(heading);
    m_headingLabel->setAlignment(Qt::AlignCenter);

    for (QLabel *label : {m_nameLabel, m_colorLabel}) {
        label->setForegroundRole(QPalette::PlaceholderText);
        QFont small = label->font();
        small.setWeight(QFont::Medium);
        label->setFont(small);
    }

    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setAccessibleName(QString::fromUtf8(nameText));
    m_nameField->setPlaceholderText(QString::fromUtf8(namePlaceholder));
    m_nameLabel->setBuddy(m_nameField);

    auto *swatchGrid = new QGridLayout;
    swatchGrid->setHorizontalSpacing(12);
    swatchGrid->setVerticalSpacing(24);
    for (int i = 0; i < m_colorSwatches.size(); ++i) {
        ColorSwatch *swatch = m_colorSwatches.at(i);
        swatch->setObjectName(QStringLiteral("colorSwatch%1").arg(i + 1));
        swatchGrid->addWidget(swatch, i / swatchColumns, i % swatchColumns);
    }

    m_pinSwitch->setObjectName(QStringLiteral("pinSwitch"));
    m_pinSwitch->setAccessibleName(QString::fromUtf8(pinText));
    m_pinIconLabel->setFixedSize(16, 16);

    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAccessibleName(QString::fromUtf8(cancelText));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setAccessibleName(m_saveButton->text());
    // Return in the name field neither saves nor closes the sheet.
    for (QPushButton *button : {m_cancelButton, m_saveButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        QFont bold = button->font();
        bold.setWeight(QFont::DemiBold);
        button->setFont(bold);
    }

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(28);
    stack->addWidget(m_headingLabel);

    auto *nameBox = new QVBoxLayout;
    nameBox->setSpacing(8);
    nameBox->addWidget(m_nameLabel);
    nameBox->addWidget(m_nameField);
    stack->addLayout(nameBox);

    auto *colorBox = new QVBoxLayout;
    colorBox->setSpacing(12);
    colorBox->addWidget(m_colorLabel);
    colorBox->addLayout(swatchGrid);
    stack->addLayout(colorBox);

    auto *pinRow = new QHBoxLayout;
    pinRow->setSpacing(8);
    pinRow->addWidget(m_pinIconLabel);
    pinRow->addWidget(m_pinSwitch);
    pinRow->addStretch(1);
    stack->addLayout(pinRow);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    stack->addLayout(buttons);
    stack->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    setTabOrder(m_nameField, m_colorSwatches.first());
    for (int i = 1; i < m_colorSwatches.size(); ++i)
        setTabOrder(m_colorSwatches.at(i - 1), m_colorSwatches.at(i));
    setTabOrder(m_colorSwatches.last(), m_pinSwitch);
    setTabOrder(m_pinSwitch, m_cancelButton);
    setTabOrder(m_cancelButton, m_saveButton);
}

void AddCategorySheet::bindViewModel()
{
    connect(m_nameField, &QLineEdit::textEdited, this, &AddCategorySheet::refreshSaveEnabled);
    for (ColorSwatch *swatch : std::as_const(m_colorSwatches)) {
        connect(swatch, &ColorSwatch::clicked, this, [this, swatch] {
            m_selectedColor = swatch->hex();
            refreshSelectedColor();
        });
    }
    connect(m_pinSwitch, &QCheckBox::toggled, this, &AddCategorySheet::refreshSelectedColor);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &AddCategorySheet::save);
}

// The chosen colour shows at once on the switch, the pin mark and the main button.
void AddCategorySheet::refreshSelectedColor()
{
    for (ColorSwatch *swatch : std::as_const(m_colorSwatches))
        swatch->setMarked(swatch->hex() == m_selectedColor);
    const QColor color = Color::fromHex(m_selectedColor);
    const QColor pinColor = m_pinSwitch->isChecked() ? color : palette().color(QPalette::PlaceholderText);
    m_pinIconLabel->setPixmap(SymbolIcons::icon(QStringLiteral("pin.fill"), pinColor).pixmap(14, 14));
    QPalette switchPalette = m_pinSwitch->palette();
    switchPalette.setColor(QPalette::Highlight, color);
    m_pinSwitch->setPalette(switchPalette);
    // The one button whose fill is the user's colour; disabled, it reads as every
    // other disabled button does.
    const QColor text = AppColors::textOn(color);
    m_saveButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 6px 16px; }"
                       " QPushButton:disabled { background: %3; color: %4; border: 1px solid %5; }")
            .arg(color.name(), text.name(), palette().color(QPalette::Button).name(),
                 palette().color(QPalette::Disabled, QPalette::ButtonText).name(), palette().color(QPalette::Mid).name()));
}

void AddCategorySheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && !m_colorSwatches.isEmpty())
        refreshSelectedColor();
    QDialog::changeEvent(event);
}

void AddCategorySheet::refreshSaveEnabled()
{
    m_saveButton->setEnabled(!blankTrimmed(m_nameField->text()).isEmpty());
}

void AddCategorySheet::save()
{
    const QString name = blankTrimmed(m_nameField->text());
    if (name.isEmpty())
        return;
    const bool pinned = m_pinSwitch->isChecked();
    const bool saved = m_categoryToEdit ? m_viewModel.updateCategory(*m_categoryToEdit, name, m_selectedColor, pinned)
                                        : m_viewModel.addCategory(name, m_selectedColor, pinned);
    if (!saved) {
        MessageBox::inform(this, QString::fromUtf8(saveFailedTitle), QString::fromUtf8(saveFailedText),
                           MessageBox::Icon::warning);
        return;
    }
    accept();
}

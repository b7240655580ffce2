#pragma once

#include "app/EditorText.h"
#include "model/Category.h"

#include <QIcon>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The quick-note popup of the tray item: a text box, the category menu ("All
// Notes" and the categories it was built with), the "Event" switch and the send
// button (Ctrl+Return), then "Open Quillovane" and "Quit". A frameless popup that
// closes when the user clicks elsewhere; text, category and switch survive
// closing and reopening.
class TrayPopup : public QWidget
{
    Q_OBJECT

public:
    using IconLookup = std::function<QIcon(const QString &symbolName)>;

    TrayPopup(const QList<Category> &categories, IconLookup icons, QWidget *parent = nullptr);

    // The categories that exist now. The menu stays as it was built; a chosen
    // category that is gone falls back to "All Notes", and the button says so.
    void setExistingCategories(const QList<Category> &categories);

    QString textInput();
    std::optional<QUuid> selectedCategoryId() const { return m_selectedCategoryId; }
    bool isEventMode() const;

    // Sends what the text box holds, when it holds anything.
    void submit();
    // Shows the popup with its top-left corner near `anchor`, kept on the screen.
    void popUpAt(const QRect &anchor);

signals:
    void submitted(const QString &text, const std::optional<QUuid> &categoryId, bool isEvent);
    void openMainWindowRequested();
    void quitRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshCategoryMenu();
    void refreshSendButton();
    void refreshIcons();
    void refreshRowHover();
    void selectCategory(const std::optional<QUuid> &id);
    QToolButton *makeMenuItemButton(const QString &title, const QString &symbol, const QString &name);

    bool categoryExists(const QUuid &id) const;

    QList<Category> m_categories;
    QList<QUuid> m_existingCategoryIds;
    IconLookup m_icons;
    std::optional<QUuid> m_selectedCategoryId;

    QPlainTextEdit *const m_textInput;
    EditorText m_editorText;
    QPushButton *const m_categoryMenu;
    QCheckBox *const m_eventToggle;
    QToolButton *const m_sendButton;
    QLabel *const m_sendKeyHint;
    QToolButton *m_openMainWindowButton;
    QToolButton *m_quitButton;
};

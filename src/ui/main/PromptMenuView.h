#pragma once

#include <QFrame>

#include <optional>

class PromptMenuDelegate;
class PromptMenuListModel;
class PromptMenuViewModel;
class QLabel;
class QListView;
class QPushButton;

// The floating "/" menu over a composer. The composer's text field keeps the
// keyboard focus, so the menu watches the keys and clicks of its window while the
// menu is open: Up and Down move the highlight, Return without modifiers picks,
// Escape and a click outside the card close it (the click still reaches what was
// clicked). Laid over the screen that holds a composer (its parent), it shows
// while the menu is open, placed from where that composer last reported its
// editor.
class PromptMenuView : public QFrame
{
    Q_OBJECT

public:
    explicit PromptMenuView(PromptMenuViewModel &viewModel, QWidget *parent = nullptr);
    ~PromptMenuView() override;

    // What the card wants for its rows and footer, within the limits.
    QSize sizeHint() const override;

    // Where the card stands on its screen: `left` points in from the leading
    // edge, its top `above` points over the top of the composer's editor.
    // `announce` prints each placement on the console. Until it is set, the
    // host shows and places the card itself.
    struct Placement {
        int left = 0;
        int above = 0;
        bool announce = false;
    };
    void setPlacement(const Placement &placement);

signals:
    // The footer link: the host opens the settings at the user prompts.
    void promptSettingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshHighlight();
    void refreshPlacement();
    bool handleKey(QKeyEvent *event);
    void handleClick(QObject *watched, QMouseEvent *event);
    bool watchesEvents() const;

    PromptMenuViewModel &m_viewModel;
    PromptMenuListModel *const m_model;
    PromptMenuDelegate *const m_delegate;
    QListView *const m_promptList;
    QLabel *const m_footerLabel;
    QPushButton *const m_settingsLinkButton;
    std::optional<Placement> m_placement;
};

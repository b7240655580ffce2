#include "ui/common/MessageBox.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>
#include <deque>

namespace {

struct Seam {
    std::deque<int> answers;
    bool autoAnswer = false;
    QString title;
    QString text;
    QStringList buttons;
    MessageBox::Icon icon = MessageBox::Icon::none;
    int shown = 0;
};

Seam &seam()
{
    static Seam s;
    return s;
}

QMessageBox::Icon toQt(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Icon::information:
        return QMessageBox::Information;
    case MessageBox::Icon::warning:
        return QMessageBox::Warning;
    case MessageBox::Icon::critical:
        return QMessageBox::Critical;
    case MessageBox::Icon::question:
        return QMessageBox::Question;
    case MessageBox::Icon::none:
        break;
    }
    return QMessageBox::NoIcon;
}

// Sized by its text alone, a box with a short question came out narrower than
// its own title bar, and the window manager cut the title ("Delet… age?"). The
// frame's buttons and icon, and a bold title face, are allowed for.
constexpr int frameControlsWidth = 160;
constexpr int smallestWidth = 320;

void keepTitleWhole(QMessageBox &box, const QString &title)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const QMargins margins = grid->contentsMargins();
    const int wanted = std::max(smallestWidth, QFontMetrics(bold).horizontalAdvance(title) + frameControlsWidth)
        - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

int MessageBox::choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons,
                       int defaultIndex, int cancelIndex, int destructiveIndex, Icon icon)
{
    Seam &s = seam();
    s.title = title;
    s.text = text;
    s.buttons = buttons;
    s.icon = icon;
    ++s.shown;
    if (!s.answers.empty()) {
        const int answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    if (s.autoAnswer)
        return cancelIndex >= 0 ? cancelIndex : defaultIndex;

    // Many desktops draw no title on a dialog, so the question itself heads the
    // body and the explanation follows it.
    QMessageBox box(toQt(icon), title, title, QMessageBox::NoButton, parent);
    box.setInformativeText(text);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QAbstractButton *> created;
    for (int i = 0; i < buttons.size(); ++i) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (i == cancelIndex)
            role = QMessageBox::RejectRole;
        else if (i == destructiveIndex)
            role = QMessageBox::DestructiveRole;
        QPushButton *button = box.addButton(buttons.at(i), role);
        button->setObjectName(QStringLiteral("messageBoxButton%1").arg(i));
        button->setAccessibleName(buttons.at(i));
        created.append(button);
    }
    // Return must never confirm a deletion: a destructive button is not the
    // default, the cancel button takes its place.
    if (defaultIndex == destructiveIndex)
        defaultIndex = cancelIndex;
    if (defaultIndex >= 0 && defaultIndex < created.size())
        box.setDefaultButton(static_cast<QPushButton *>(created.at(defaultIndex)));
    if (cancelIndex >= 0 && cancelIndex < created.size())
        box.setEscapeButton(created.at(cancelIndex));
    keepTitleWhole(box, title);
    box.exec();
    const int index = static_cast<int>(created.indexOf(box.clickedButton()));
    return index >= 0 ? index : cancelIndex;
}

bool MessageBox::confirm(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                         bool destructive, const QString &cancelLabel)
{
    return choose(parent, title, text, {cancelLabel, confirmLabel}, destructive ? 0 : 1, 0, destructive ? 1 : -1,
                  destructive ? Icon::warning : Icon::question)
        == 1;
}

void MessageBox::inform(QWidget *parent, const QString &title, const QString &text, Icon icon)
{
    choose(parent, title, text, {QStringLiteral("OK")}, 0, 0, -1, icon);
}

void MessageBox::setNextAnswer(int buttonIndex)
{
    seam().answers.push_back(buttonIndex);
}
void MessageBox::setAutoAnswer(bool on)
{
    seam().autoAnswer = on;
}
void MessageBox::resetForTest()
{
    seam() = Seam{};
}
QString MessageBox::lastTitle()
{
    return seam().title;
}
QString MessageBox::lastText()
{
    return seam().text;
}
QStringList MessageBox::lastButtons()
{
    return seam().buttons;
}
MessageBox::Icon MessageBox::lastIcon()
{
    return seam().icon;
}
int MessageBox::shownCount()
{
    return seam().shown;
}

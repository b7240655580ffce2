#include <QListView>
#include <QTableView>
#include <QTreeWidget>

class Derived : public QListView
{};

void make(QWidget *parent)
{
    // clang-format off
    auto *list = new QListView(parent);
    auto *table = new QTableView;
    QTreeWidget tree(parent);
    auto *tracked = new PointerTrackingView<QListView>(parent);
    QListView *pointer = tracked;
    // clang-format on
}

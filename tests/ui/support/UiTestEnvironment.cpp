#include "UiTestEnvironment.h"

#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

void resetDialogSeams()
{
    MessageBox::resetForTest();
    MessageBox::setAutoAnswer(true);
    FileDialog::resetForTest();
}

void pressKeyOnNextMessageBox(int key, QStringList *body, QSize *size)
{
    MessageBox::setAutoAnswer(false);
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, key, body, size] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            MessageBox::setAutoAnswer(true);
            if (body)
                *body = {box->text(), box->informativeText()};
            if (size)
                *size = box->size();
            QWidget *target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, Qt::Key(key));
            return;
        }
    });
    poll->start();
}

#include "UiTestEnvironment.h"

#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"

void resetDialogSeams()
{
    MessageBox::resetForTest();
    MessageBox::setAutoAnswer(true);
    FileDialog::resetForTest();
}

#include "ui/composer/ComposerBackend.h"

#include "ui/common/FocusedTextInput.h"

void ComposerBackend::deliverDictation(const QString &dictated)
{
    if (!FocusedTextInput::insertTextAtFirstResponder(dictated))
        setText(text() + dictated);
}

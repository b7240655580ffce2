// Texts another desktop's names slipped into, and keys that only hold them.
#include "model/KeychainSecretStore.h"

void texts()
{
    printConsoleLine(QStringLiteral("StatusBarController: Status item ready"));
    printConsoleLine(QStringLiteral("Dock icon hidden"));
    fail(QStringLiteral("Could not create ModelContainer: ") + reason);
    show("Reveal in Finder");
    show("Hold \u2318 to talk");
    show("Saved in the Keychain");
}

void keys()
{
    column("hideDockIcon");
    raw("rightCommand");
    show("Show in File Manager");
    show("Hold Super to talk");
    show("Saved in the keyring");
}

#include "app/QuillovaneApp.h"

#include "model/KeychainSecretStore.h"
#include "model/ProductFolder.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProductFolder::name));
    QApplication::setOrganizationDomain(QStringLiteral("quillovane.app"));

    KeychainSecretStore secrets(QString::fromLatin1(ProductFolder::bundleIdentifier),
                                ProductFolder::path().value_or(QString()) + QStringLiteral("/secrets.json"));
    auto store = QuillovaneApp::openStoreOrExit(&secrets);
    Q_UNUSED(store);
    return 0;
}

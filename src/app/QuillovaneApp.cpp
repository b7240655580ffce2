#include "app/QuillovaneApp.h"

#include "model/ProductFolder.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

std::expected<std::unique_ptr<Store>, QString> QuillovaneApp::openStore(SecretStore *secrets)
{
    const auto folder = ProductFolder::path();
    if (!folder)
        return std::unexpected(QStringLiteral("Unable to locate Application Support directory"));
    if (!QDir().mkpath(*folder)) {
        return std::unexpected(QStringLiteral("Could not create ModelContainer: ")
                               + QStringLiteral("cannot create the folder %1").arg(*folder));
    }
    const QString storePath = *folder + QStringLiteral("/default.store");
    auto store = Store::open(storePath, secrets);
    if (!store)
        return std::unexpected(QStringLiteral("Could not create ModelContainer: ") + store.error().description());
    std::fprintf(stdout, "SwiftData store: %s\n", qPrintable(QDir::toNativeSeparators(storePath)));
    std::fflush(stdout);
    return std::move(*store);
}

std::unique_ptr<Store> QuillovaneApp::openStoreOrExit(SecretStore *secrets)
{
    auto store = openStore(secrets);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
    return std::move(*store);
}

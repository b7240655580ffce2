#pragma once

#include "model/Store.h"

#include <QString>

#include <expected>
#include <memory>

class SecretStore;

// The application object: owns the store and, later, every view model.
class QuillovaneApp
{
public:
    // Opens "default.store" in the product folder, creating the folder when
    // missing. On failure the text is the message start-up stops with.
    static std::expected<std::unique_ptr<Store>, QString> openStore(SecretStore *secrets);

    // As openStore, but a failure ends the process after printing the
    // message: there is no fallback store, and nothing is deleted.
    static std::unique_ptr<Store> openStoreOrExit(SecretStore *secrets);
};

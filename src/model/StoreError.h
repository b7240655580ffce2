#pragma once

#include <QString>

#include <expected>

// A failure of the store: what was being done and the database's own words.
struct StoreError {
    // What the failure says about the file, for whoever tells a person what to
    // do about it; the message itself is for the log.
    enum class Cause {
        failed, // the file could not be used now (a lock, a permission, the disk)
        damaged, // the file's own bytes are not a sound store
        newer, // written by a newer version
        foreign, // a database of another program
    };

    QString message;
    Cause cause = Cause::failed;

    QString description() const { return message; }
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

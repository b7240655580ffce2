#pragma once

#include <QString>

#include <expected>

// A failure of the store: what was being done and the database's own words.
struct StoreError {
    QString message;

    QString description() const { return message; }
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

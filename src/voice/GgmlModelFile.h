#pragma once

#include <QString>

#include <expected>
#include <optional>

// A look at a ggml model file's structure before the recogniser reads it. The
// recognisers trust their files: a header cut short can make them allocate
// without bound, and a file cut inside its last tensor loads with part of its
// weights missing. Walking the layout (without reading the weights) catches both.
class GgmlModelFile
{
public:
    enum class Architecture { whisper, parakeet };

    struct Error {
        enum class Kind { missing, unreadable, wrongFormat, truncated };
        Kind kind;
        QString fileName;

        QString description() const;
        friend bool operator==(const Error &, const Error &) = default;
    };

    static std::expected<void, Error> check(const QString &path, Architecture architecture);

    // The model file of a model folder: its first "*.bin" file in name order.
    static std::optional<QString> findInFolder(const QString &folder);
};

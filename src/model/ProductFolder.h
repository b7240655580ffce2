#pragma once

#include <QString>

#include <optional>

// The product folder "Quillovane" under the user's data location
// (~/.local/share on most desktops). Absent when the platform names no such location.
namespace ProductFolder {
inline constexpr const char *name = "Quillovane";
inline constexpr const char *bundleIdentifier = "com.quillovane.app";

std::optional<QString> path();
} // namespace ProductFolder

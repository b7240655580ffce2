#pragma once

#include "model/RawEnum.h"

enum class InputMode { note, event };

template <>
struct RawEnumTraits<InputMode> {
    static constexpr std::array<std::pair<InputMode, const char *>, 2> table{{
        {InputMode::note, "note"},
        {InputMode::event, "event"},
    }};
};

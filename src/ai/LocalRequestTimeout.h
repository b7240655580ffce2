#pragma once

#include <chrono>

// How long a request to an AI server on this machine may take. Local models answer
// slowly, so the configured time is minutes; a test that drives the application
// against a server that never answers shortens it with this environment value
// (whole seconds) rather than waiting the minutes out.
inline constexpr const char *localRequestTimeoutVariable = "QUILLOVANE_LOCAL_AI_TIMEOUT_SECONDS";

// `configured`, unless the environment value holds a positive number of seconds.
std::chrono::milliseconds localRequestTimeout(std::chrono::milliseconds configured);

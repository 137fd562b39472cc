// The status window's timings, in a header of their own: the tools that
// measure Beamlatch (the benchmark's baseline, the end-to-end probe) read
// them here rather than from the controller.
#pragma once

#include <cstdint>

constexpr std::uint32_t PollIntervalMs = 100;
constexpr std::uint32_t WelcomeDelayMs = 2000;
// Polls without a game, after which the caption flashes.
constexpr std::int32_t AbsentTicksBeforeFlash = 50;

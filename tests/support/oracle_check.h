// Checks a render against the plain per-sample oracle: file bytes, verdict and kernel state.
#pragma once

#include <string>

#include "engine/escape_kernels.h"
#include "tests/support/reference_render.h"

// Both kernels' state.
struct StatePair {
  KernelState m, j;
};
StatePair SaveStates();
void RestoreStates(const StatePair& s);
// Bitwise equality of two kernel states, reported as a test failure.
void ExpectSameState(const KernelState& a, const KernelState& b);

// Renders to path and checks bytes, verdict and both kernels' state against the oracle run from
// the same starting state; then checks that a trial gives the same verdict and state. Leaves the
// kernels as the render left them.
void ExpectMatchesOracle(const kelvaro::RenderSettings& s, const std::string& path);

// Power cuts at every change of an operation (platform/Faults.h): the
// operation runs once to count its changes, then once per change n in a
// fresh program folder with the power cut right after change n, and once
// cut right after it returned. PowerCut runs once per point; PowerCutRandom
// (a random part of the unflushed writes kept), PowerCutPages and
// PowerCutSectors (each dirty 4 KiB page or 512-byte sector kept or lost)
// once per seed; Freeze, a plain kill that keeps every change made before
// it (a half-done set of renames among them), once per point.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace trelan::test {

// Runs op with the stop after change n (faults::StopAfterWrite); true when
// it stopped there. The stop stays set: the caller resets it, after closing
// what op left open when that is to be cut too.
inline bool StopsAfter(int n, faults::StopMode mode, const std::function<void()>& op, uint32_t seed = 0) {
  faults::StopAfterWrite(n, mode, seed);
  try {
    op();
  } catch (const faults::SimulatedStop&) {
    return true;
  }
  return false;
}

struct CutPoint {
  int change = 0;         // the change the power went after; 0 = after the operation returned
  bool returned = false;  // the operation had returned
  faults::StopMode mode = faults::StopMode::PowerCut;
  uint32_t seed = 0;
};

struct CutRuns {
  int changes = 0;  // changes of one run of the operation
  int runs = 0;     // cut points tried, over both modes and every seed
};

// setup prepares the folder (its files count as on the disk), op is the
// operation, check looks at the folder after the power has come back.
inline const char* ModeName(faults::StopMode mode) {
  switch (mode) {
    case faults::StopMode::PowerCut: return "power cut";
    case faults::StopMode::PowerCutRandom: return "random power cut";
    case faults::StopMode::PowerCutPages: return "page power cut";
    case faults::StopMode::PowerCutSectors: return "sector power cut";
    case faults::StopMode::Freeze: return "kill";
    case faults::StopMode::Exit: break;
  }
  return "exit";
}

inline const std::vector<faults::StopMode>& AllCutModes() {
  static const std::vector<faults::StopMode> modes = {
      faults::StopMode::PowerCut, faults::StopMode::PowerCutRandom, faults::StopMode::PowerCutPages,
      faults::StopMode::PowerCutSectors, faults::StopMode::Freeze};
  return modes;
}

inline CutRuns CutAtEveryChange(const std::function<void(const ScratchFolder&)>& setup,
                                const std::function<void()>& op,
                                const std::function<void(const ScratchFolder&, const CutPoint&)>& check,
                                int seeds = 3, const std::vector<faults::StopMode>& modes = AllCutModes()) {
  CutRuns result;
  {
    ScratchFolder dir;
    setup(dir);
    faults::Reset();
    faults::StopAfterWrite(0, faults::StopMode::PowerCut);
    op();
    result.changes = faults::WriteCount();
    faults::Reset();
  }
  for (faults::StopMode mode : modes) {
    int tries = mode == faults::StopMode::PowerCut || mode == faults::StopMode::Freeze ? 1 : seeds;
    for (int n = 1; n <= result.changes + 1; ++n) {
      for (int seed = 0; seed < tries; ++seed) {
        CutPoint at;
        at.change = n <= result.changes ? n : 0;
        at.mode = mode;
        at.seed = static_cast<uint32_t>(seed);
        SCOPED_TRACE(std::string(ModeName(mode)) +
                     (at.change ? " after change " + std::to_string(n) : std::string(" after the operation")) +
                     ", seed " + std::to_string(seed));
        ScratchFolder dir;
        setup(dir);
        faults::Reset();
        faults::StopAfterWrite(at.change, mode, at.seed);
        try {
          op();
          at.returned = true;
          faults::CutPower();
        } catch (const faults::SimulatedStop&) {
        } catch (const CException& e) {
          ADD_FAILURE() << "the operation failed: " << WideToUtf8(e.ErrorMessage());
        }
        faults::Reset();
        ++result.runs;
        try {
          check(dir, at);
        } catch (const CException& e) {
          ADD_FAILURE() << "the check failed: " << WideToUtf8(e.ErrorMessage());
        }
        if (::testing::Test::HasFailure()) return result;
      }
    }
  }
  return result;
}

}  // namespace trelan::test

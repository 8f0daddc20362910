#pragma once
// Control record of a tap-changing (branch type 2) or phase-shifting (type 4) transformer.
// Created by the branch reader; the control itself lives in the solution.

#include <cstdint>

#include "util/types.h"

namespace ohmora::model {

class TTRLine;

struct LTCRec {
  std::uint8_t ControlOn = 0;    // 1 when the file's type is +2 or +4; a negative type is off
  TTRLine* Branch = nullptr;     // its type is stored as the absolute value
  std::int32_t RegBus = 0;       // bus held (type 2) or metered end of the flow (type 4)
  Extended Sensitivity = 0.25;
  Single BandLow = 0, BandHigh = 0;  // type 2: voltage band pu; type 4: MW band / 100
  Single Minimum = -9999, Maximum = 9999;  // tap limits (2) or angle limits in degrees (4)
  std::int16_t MovesLeft = 0;    // steps still allowed in the present solution (count mode)
  Extended Step = 0;             // tap step, or angle step in degrees
  std::int16_t HalfRange = 0;    // round((Maximum - Minimum) * 0.5 / Step)
  Extended LastInBandTime = 0;
  Extended Delay = 30.0;         // seconds outside the band before the first step
  Extended LastMoveTime = 0;
  Single StepInterval = 2.0F;    // seconds per step
  std::uint8_t Flag1 = 0, Flag2 = 0;
};

}  // namespace ohmora::model

/*
 * Finds generators and lines by bus number and takes a line out of the connection lists of its two
 * end buses. A miss comes back as 0 or null, so callers test the result before using it. The
 * finders take bus numbers, while the removal takes bus indices.
 */
#include <algorithm>
#include <string>

#include "solution/solution.h"

namespace ohmora::solution {

using model::PowerSystem;
using model::TTRLine;

int FindGen(const PowerSystem& system, std::int32_t busNumber, char id) {
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    // Indices start at 1, which leaves 0 free to mean no match.
    if (gen.BusNumber == busNumber && gen.Id == id) return g;
  }
  return 0;
}

TTRLine* FindLine(const PowerSystem& system, std::int32_t fromNumber, std::int32_t toNumber,
                  int circuit, bool report, const TSolverContext& ctx) {
  TTRLine* line = system.FindLine(fromNumber, toNumber, circuit);
  if (line == nullptr && report)
    Report(ctx.Messages(),
           "Line from bus " + std::to_string(fromNumber) + " to bus " + std::to_string(toNumber) +
               " circuit " + std::to_string(circuit) + " not found.",
           "", true, false, ctx.MessageLevel);
  return line;
}

TTRLine* FindLineInList(const PowerSystem& system, std::int32_t numberA, std::int32_t numberB,
                        int circuit, TTRLine** previous) {
  TTRLine* before = nullptr;
  for (TTRLine* b = system.BranchHead; b; before = b, b = b->Next) {
    // Either end may be named first: 5-7 also finds a line stored as 7-5.
    const bool ends = (b->FromNumber == numberA && b->ToNumber == numberB) ||
                      (b->FromNumber == numberB && b->ToNumber == numberA);
    if (ends && b->Circuit == circuit) {
      // Null here means the match is the list head; a miss also gives null, so the return value
      // tells them apart.
      if (previous) *previous = before;
      return b;
    }
  }
  if (previous) *previous = nullptr;
  return nullptr;
}

TTRLine* RemoveConnections(PowerSystem& system, int busA, int busB, int circuit) {
  auto valid = [&](int bus) { return bus >= 1 && bus <= system.BusCount(); };
  if (!valid(busA) || !valid(busB)) return nullptr;
  auto& listA = system.Bus(busA).Connections;
  const auto it = std::find_if(listA.begin(), listA.end(), [&](const model::TConnection& c) {
    return c.OtherBus == busB && c.Line && c.Line->Circuit == circuit;
  });
  if (it == listA.end()) return nullptr;
  // Copied before the erase, which invalidates the iterator.
  TTRLine* line = it->Line;
  listA.erase(it);
  auto& listB = system.Bus(busB).Connections;
  // Matching the pointer leaves parallel circuits between the same buses connected.
  const auto mirror = std::find_if(listB.begin(), listB.end(), [&](const model::TConnection& c) {
    return c.OtherBus == busA && c.Line == line;
  });
  if (mirror != listB.end()) listB.erase(mirror);
  return line;
}

}  // namespace ohmora::solution

#include "model/power_system.h"

#include <cmath>

#include "model/ltc.h"

namespace ohmora::model {

PowerSystem::PowerSystem(std::string name, bool areaControl)
    : Name(std::move(name)), AreaControl(areaControl) {}

PowerSystem::~PowerSystem() = default;

TTRLine& PowerSystem::AddBranch() {
  BranchStore.push_back(std::make_unique<TTRLine>());
  TTRLine& line = *BranchStore.back();
  line.Next = BranchHead;
  BranchHead = &line;
  return line;
}

int FindBus(const std::vector<std::unique_ptr<BusRec>>& buses, int busCount,
            std::int32_t busNumber) {
  if (busCount <= 0) return 0;
  int lower = 1;
  int upper = busCount;
  for (int probe = 1; probe <= 18; ++probe) {
    // (lower + upper) / 2 rounded to nearest, ties to even.
    const int sum = lower + upper;
    int mid = sum / 2;
    if (sum % 2 != 0 && mid % 2 != 0) ++mid;
    const std::int32_t n = buses[static_cast<std::size_t>(mid)]->Number;
    if (n == busNumber) {
      if (probe <= 10) return mid;
      break;
    }
    if (n > busNumber)
      upper = mid;
    else
      lower = mid;
  }
  for (int i = 1; i <= busCount; ++i)
    if (buses[static_cast<std::size_t>(i)]->Number == busNumber) return i;
  return 0;
}

int PowerSystem::FindBus(std::int32_t busNumber) const {
  return model::FindBus(Buses, BusCount(), busNumber);
}

int PowerSystem::FindArea(int areaNumber) const {
  for (int i = 1; i <= AreaCount(); ++i)
    if (Area(i).Number == areaNumber) return i;
  return 0;
}

int PowerSystem::FindGenAtBus(int busIndex, char id) const {
  for (std::int32_t g : Bus(busIndex).Gens)
    if (Gen(g).Id == id) return g;
  return 0;
}

int PowerSystem::InServiceGenAtBus(int busIndex) const {
  for (std::int32_t g : Bus(busIndex).Gens)
    if (Gen(g).InService) return g;
  return 0;
}

void PowerSystem::AttachGen(int busIndex, int genIndex) {
  auto& list = Bus(busIndex).Gens;
  list.insert(list.begin(), static_cast<std::int32_t>(genIndex));
  Gen(genIndex).AtSlackBus = Bus(busIndex).Type == 3;
}

void PowerSystem::MarkSlackUnits() {
  for (int g = 1; g <= GenCount(); ++g) {
    GenRec& gen = Gen(g);
    gen.AtSlackBus = gen.BusIndex >= 1 && gen.BusIndex <= BusCount() && Bus(gen.BusIndex).Type == 3;
  }
}

void PowerSystem::InsertChange(const ChangeRec& change) {
  auto it = Changes.begin();
  while (it != Changes.end() && it->EndTime <= change.EndTime) ++it;
  Changes.insert(it, change);
}

}  // namespace ohmora::model

namespace ohmora::model {

void PowerSystem::BuildConnections() {
  for (int i = 1; i <= BusCount(); ++i) Bus(i).Connections.clear();
  auto add = [this](int bus, int other, TTRLine* line) {
    if (bus <= 0 || bus > BusCount()) return;
    auto& list = Bus(bus).Connections;
    const std::int32_t otherNumber = other > 0 ? Bus(other).Number : 0;
    auto it = list.begin();
    while (it != list.end() &&
           (it->OtherBus > 0 ? Bus(it->OtherBus).Number : 0) < otherNumber)
      ++it;
    list.insert(it, TConnection{static_cast<std::int32_t>(other), line});
  };
  for (TTRLine* b = BranchHead; b; b = b->Next) {
    add(b->FromBus, b->ToBus, b);
    add(b->ToBus, b->FromBus, b);
  }
}

TTRLine* PowerSystem::FindLine(std::int32_t fromNumber, std::int32_t toNumber,
                               int circuit) const {
  if (circuit < 0 || circuit > 255) return nullptr;
  const int from = FindBus(fromNumber);
  const int to = FindBus(toNumber);
  if (from == 0 || to == 0) return nullptr;
  for (const TConnection& c : Bus(from).Connections)
    if (c.OtherBus == to && c.Line->Circuit == circuit) return c.Line;
  return nullptr;
}

std::vector<bool> PowerSystem::ReachableFromSlack() const {
  std::vector<bool> reached(static_cast<std::size_t>(BusCount()) + 1, false);
  std::vector<int> pending;
  for (int i = 1; i <= BusCount(); ++i)
    if (Bus(i).Type == 3) {
      reached[static_cast<std::size_t>(i)] = true;
      pending.push_back(i);
    }
  while (!pending.empty()) {
    const int bus = pending.back();
    pending.pop_back();
    for (const TConnection& c : Bus(bus).Connections) {
      if (!c.Line->InService || c.OtherBus <= 0) continue;
      if (!reached[static_cast<std::size_t>(c.OtherBus)]) {
        reached[static_cast<std::size_t>(c.OtherBus)] = true;
        pending.push_back(c.OtherBus);
      }
    }
  }
  return reached;
}

}  // namespace ohmora::model

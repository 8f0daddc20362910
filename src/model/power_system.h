#pragma once
// The in-memory network of one open case.
//
// Conventions: electrical values are per unit on a 100 MVA system base (every MW, Mvar or MVA
// read from a file is divided by 100 on entry); voltages are per unit of the bus base kV; angles
// are radians; times are seconds of simulated time since the midnight of the first day; money is
// dollars. Tables are 1-based and index 0 means "none" everywhere (a failed lookup returns 0).
//
// Three index spaces must not be mixed: an external bus number (`busNumber`, as in the file), a
// bus table index (`busIndex`, 1..BusCount) and, in the solution, a Jacobian position.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/area_display_def.h"
#include "util/types.h"

namespace ohmora::model {

// The tables grow with the case; these ceilings only keep a wrong or hostile file from growing
// them without end, far above any network taught or planned with (the largest public models
// have some 70,000 buses). Areas are bounded by the case format itself: a bus keeps the low 8
// bits of its area number, so no case can put buses in more than 255 areas.
constexpr int MXBus = 100000;  // reading stops when the bus count reaches it: at most 99,999 buses
constexpr int MXGen = 20000;   // the 20,001st generator stops reading
constexpr int MXarea = 255;    // the 256th area stops reading

// The bus reader's substitutions for values the solution cannot use.
constexpr Single MinBranchR = 1e-07F;     // an R of 0 becomes this
constexpr Single SmallXLimit = 0.001F;    // an |X| below this ...
constexpr Single SmallXValue = 0.0005F;   // ... becomes this

// Interchange tolerance floor: 0.5 MW.
constexpr Single MinAreaTolerance = 0.005F;

class TTRLine;
struct LTCRec;

// One branch seen from one of its buses. A bus's list is sorted ascending by the external number
// of the far bus; a new connection goes in front of the first one whose far number is greater
// than or equal to its own, so among parallel circuits the newest comes first. Every branch, in
// service or not, has exactly two connections.
struct TConnection {
  std::int32_t OtherBus = 0;  // bus index of the far end
  TTRLine* Line = nullptr;
};

// One point of a generator's reactive capability curve; per unit.
struct VarLimitPoint {
  Single MW = 0;
  Single QMax = 0;
  Single QMin = 0;
};

struct BusRec {
  // What every sweep of the solution reads of a bus comes first, so that it lies in the bus's
  // first cache lines: a large network's solution reads its thousands of records many times a
  // step, and the order of the fields is all that decides how many lines that takes.
  std::int16_t Type = 0;     // 0 load bus (file types 0 and 1), 2 generator holding voltage, 3 slack
  std::uint8_t Energised = 0;  // connected to the slack through in-service branches
  bool CapacitorOn = true;     // the switched shunt is connected
  Single LoadP = 0, LoadQ = 0;  // present load, pu
  Single AngleCopy = 0;         // Angle as a float, kept with the voltage
  Extended Voltage = 1;      // magnitude, pu
  Extended Angle = 0;        // radians
  Extended Re = 1;           // Voltage * cos(Angle)
  Extended Im = 0;           // Voltage * sin(Angle)
  // Generators at the bus, head of the list first: a newly attached generator goes to the front.
  std::vector<std::int32_t> Gens;
  Single CapacitorB = 0;    // switched shunt susceptance, pu; in the matrix only while on
  std::int32_t Number = 0;  // external bus number
  std::string Name;         // 8 characters from the file, left-justified, blank-padded
  Single SchedLoadP = 0, SchedLoadQ = 0;          // load as read, pu
  Single LoadPFactor = 1, LoadQFactor = 1;        // multipliers of the scheduled load
  bool LoadConnected = true;  // cleared by a "LOAD" "OPEN" event
  Single ShuntG = 0;          // fixed shunt conductance, pu, always in the matrix
  Single BaseKV = 0;
  std::int16_t AreaNumber = 0;  // as read (low 8 bits)
  std::int16_t AreaIndex = 0;   // index in the area table, 0 if the area does not exist
  bool AreaSlack = false;       // slack bus of its area, with an in-service generator
  std::vector<TConnection> Connections;  // see TConnection
  // The voltage and angle the case file gives (a solved state, often): the solution's last
  // start when neither a flat start nor the angles of a DC power flow solve.
  Extended FileVoltage = 1, FileAngle = 0;

  // --- Working values of the solution and the load model (owned by src/solution) ---
};

struct GenRec {
  char Id = '1';
  std::int32_t BusIndex = 0;
  std::int32_t BusNumber = 0;
  std::int32_t RegBus = 0;       // bus whose voltage the generator holds (own bus by default)
  Single Q = 0;                  // reactive output, pu
  bool InService = true;
  Single VoltageSetpoint = 1;    // pu
  Single QMax = 0, QMin = 0;     // pu; +-99.99 for the slack bus generator
  Single P = 0;                  // real output as read, pu
  Single ParticipationFactor = 0;
  Single QMaxSlope = 0, QMinSlope = 0;  // change of QMax/QMin per pu of P, from the curve
  Single PMax = 100, PMin = -100;       // pu
  Single RampUp = -1, RampDown = -1;    // pu per minute; not above 0 = no ramp limit
  // Cubic cost with P in pu: $/h = a + b P + c P^2 + d P^3. b, c, d are the file's $/MWh,
  // $/MW^2h, $/MW^3h times 100, 100^2, 100^3; defaults are 10 $/MWh and 0.01 $/MW^2h.
  Single CostA = 0, CostB = 1000, CostC = 100, CostD = 0;
  bool FixedAverageCostFlag = false;
  Single FixedAverageCost = 0;
  Single LossSensitivity = 0, PrevLossSensitivity = 0;
  bool HasDispatchData = false;  // then P is kept inside [PMin, PMax]
  bool OnAGC = false;
  bool AVROn = true;             // may hold its regulated bus's voltage
  bool AtVarLimit = false;
  std::vector<VarLimitPoint> CapabilityCurve;  // ascending MW
  Single Damping = 0;
  Single InertiaTerm = 2.0F * 20.0F / 60.0F;  // 2 H / 60
  Single H = 20;                               // inertia constant, s
  Single RegulationGain = 3.0F / 200.0F;       // 3 / (PMax - PMin), or 3 when PMax <= PMin
  Single PSetpoint = 0;                        // MW output ordered by dispatch
  Single SlackMWAdjust = 0;  // slack generator: governor output minus what the bus injects
  Single PActual = 0;
  // Its bus is a slack bus (type 3), so the unit answers its island's balance and its governor
  // is not held inside its MW limits. Kept by AttachGen and PowerSystem::MarkSlackUnits.
  bool AtSlackBus = false;

  // --- Working values of the solution and the dispatch (owned by src/solution, src/dispatch) ---
  Single DispatchTarget = 0;
};

// Line or transformer. The system keeps them in a singly linked list whose head is the newest,
// so walking from the head visits branches in reverse file order.
class TTRLine {
 public:
  bool InService = true;
  bool Changed = false;
  std::uint8_t Circuit = 1;
  bool MeteredAtFrom = true;  // cleared when a tie-line record meters the to end
  std::int16_t Type = 0;      // 0/1 fixed; 2 and above under automatic control
  Single R = 0, X = 0, B = 0;
  Single ToShuntG = 0, ToShuntB = 0, FromShuntG = 0, FromShuntB = 0;
  Single TapRatio = 1;        // off-nominal turns ratio
  Single PhaseShift = 0;      // degrees
  std::int32_t FromBus = 0, ToBus = 0;      // bus indices
  std::int32_t FromNumber = 0, ToNumber = 0;  // external numbers
  LTCRec* Control = nullptr;  // transformer control, owned by the PowerSystem
  Single Rating1 = 0, Rating2 = 0, Rating3 = 0;  // MVA / 100
  Single HeatAccum = 0;        // accumulated overload, rating-seconds
  Single OutageEndTime = -1;   // end of a forced outage; -1 when none
  TTRLine* Next = nullptr;

  // --- Working values of the solution (owned by src/solution) ---
  // The branch's admittance contributions as last computed (in the order of the solution's
  // TBranchStamp) and the parameters they came from: the flows of every display and the heating
  // check at every step need them, and they change only when R, X, B, the tap or the phase do.
  struct TStampMemo {
    bool Kept = false;
    Single R = 0, X = 0, B = 0, TapRatio = 0, PhaseShift = 0;
    Single Values[8] = {};
  };
  mutable TStampMemo StampMemo;
};

// One end of a tie line in an area's list.
struct TieRec {
  TTRLine* Branch = nullptr;
  std::int32_t MeteredBus = 0;  // bus index
  std::int16_t Sign = 1;        // +1 for the metered area, -1 for the other
};

struct AreaRec {
  std::int16_t Number = 0;
  std::string Name;             // 8 characters from the file, blank-padded
  std::uint8_t ControlStatus = 1;  // 0 none, 1 participation AGC, 2 economic dispatch
  std::int32_t SlackBus = 0;  // bus index
  std::int32_t SlackBusAsRead = 0;
  Single ScheduledExport = 0;   // pu
  Single Tolerance = MinAreaTolerance;  // pu
  std::vector<TieRec> Ties;
  Single LoadPMultiplier = 1, LoadQMultiplier = 1;
  Single Inadvertent = 0;       // MWh of actual minus scheduled export
  Extended AccumulatedCost = 0;  // $ since the start

  // --- Working values of the dispatch and the area quantities (src/dispatch, src/engine) ---
  std::uint8_t DispatchResult = 0;  // 0 met, 1 not enough raising capacity, 2 cannot reduce
  Single Lambda = 0;                // $/h per unit, from the last economic dispatch
};

// One scheduled change of the CHANGES section.
struct ChangeRec {
  TTRLine* Branch = nullptr;  // codes 21-39
  std::int32_t Target = 0;    // bus index (codes 0-19) or area index (40-59)
  Extended StartTime = 0, EndTime = 0;
  Extended StartValue = 0, EndValue = 0;
  std::int16_t Code = 0;
  // Set when applying the change was refused (a generator table already full), so the refusal
  // is reported once rather than at every step.
  bool Refused = false;

  // Start value before the start time, end value after the end time, the straight line between.
  Extended ValueAt(Extended t) const {
    if (t < StartTime) return StartValue;
    if (t > EndTime) return EndValue;
    if (EndTime == StartTime) return StartValue;
    return StartValue + (t - StartTime) / (EndTime - StartTime) * (EndValue - StartValue);
  }
};

// The script's time-ordered event list; its classes belong to the engine, the case owns the list.
class TScriptEventListBase {
 public:
  virtual ~TScriptEventListBase() = default;
  virtual std::size_t Count() const = 0;
};

// The solution's workspace (admittance rows, Jacobian, ordering, mismatches), owned by the case.
class TSolutionWorkspaceBase {
 public:
  virtual ~TSolutionWorkspaceBase() = default;
};

class PowerSystem {
 public:
  explicit PowerSystem(std::string name = "Power System", bool areaControl = true);
  ~PowerSystem();
  PowerSystem(const PowerSystem&) = delete;
  PowerSystem& operator=(const PowerSystem&) = delete;

  std::string Name;
  bool AreaControl;

  // Tables, 1-based. Entry 0 exists and is unused, so Buses[i] is the bus of index i.
  std::vector<std::unique_ptr<BusRec>> Buses{1};
  std::vector<std::unique_ptr<GenRec>> Gens{1};
  std::vector<AreaRec> Areas{1};
  int BusCount() const { return static_cast<int>(Buses.size()) - 1; }
  int GenCount() const { return static_cast<int>(Gens.size()) - 1; }
  int AreaCount() const { return static_cast<int>(Areas.size()) - 1; }
  int NonSlackCount = 0;

  BusRec& Bus(int busIndex) { return *Buses[static_cast<std::size_t>(busIndex)]; }
  const BusRec& Bus(int busIndex) const { return *Buses[static_cast<std::size_t>(busIndex)]; }
  GenRec& Gen(int genIndex) { return *Gens[static_cast<std::size_t>(genIndex)]; }
  const GenRec& Gen(int genIndex) const { return *Gens[static_cast<std::size_t>(genIndex)]; }
  AreaRec& Area(int areaIndex) { return Areas[static_cast<std::size_t>(areaIndex)]; }
  const AreaRec& Area(int areaIndex) const { return Areas[static_cast<std::size_t>(areaIndex)]; }

  // Branches: owned here in file order; linked from BranchHead in reverse file order.
  std::vector<std::unique_ptr<TTRLine>> BranchStore;
  TTRLine* BranchHead = nullptr;
  int BranchCount() const { return static_cast<int>(BranchStore.size()); }
  TTRLine& AddBranch();  // a new branch at the head of the list

  // Transformer controls, owned here; branches point at them.
  std::vector<std::unique_ptr<LTCRec>> Controls;

  std::int32_t SlackBus = 0;  // index of the first bus of type 3
  std::int16_t ErrorCode = 0;  // 0 solved; else the power flow's failure code; 5 collapsed
  std::int16_t Iteration = 0;
  std::uint8_t CaseState = 0;  // 0 no case, 1 just opened, 2 solved at least once

  std::unique_ptr<TScriptEventListBase> ScriptEvents;
  std::vector<ChangeRec> Changes;  // ascending end time; equal end times keep file order
  std::unique_ptr<TSolutionWorkspaceBase> Workspace;

  // Set when a scheduled change adds a generator; the power flow reads and clears it.
  bool GenAddedFlag = false;
  // Dispatch may take an area slack generator at its minimum offline; scheduled interchange
  // changes set it (code 51) and clear it (code 50). Cleared when the case is read.
  bool SlackOfflinePermitted = false;
  // The area display's layout from the OPTIONS section; null when the case has none.
  std::unique_ptr<TAreaDisplayDef> AreaDisplay;

  // Lookups (0 = none).
  int FindBus(std::int32_t busNumber) const;
  int FindArea(int areaNumber) const;
  int FindGenAtBus(int busIndex, char id) const;
  int InServiceGenAtBus(int busIndex) const;
  void AttachGen(int busIndex, int genIndex);
  // Marks every generator whose bus is a slack bus (GenRec::AtSlackBus); called whenever bus
  // types change (the slack check of the reader, a slack handed over).
  void MarkSlackUnits();

  // Insert a change after every change whose end time is less than or equal to its own.
  void InsertChange(const ChangeRec& change);

  // Rebuilds every bus's connection list from the branch list, walked from its head.
  void BuildConnections();
  // The branch from one bus number to another with the circuit (0..255), searched in the first
  // bus's connection list; nullptr when either bus or the branch does not exist.
  TTRLine* FindLine(std::int32_t fromNumber, std::int32_t toNumber, int circuit) const;
  // For each bus index, whether it is reached from a slack bus (type 3) through in-service
  // branches. Index 0 is unused.
  std::vector<bool> ReachableFromSlack() const;
};

// The bus lookup by number over a table assumed ascending: a binary search whose probe rounds
// half to even, trusted only when it matches within 10 probes; otherwise a scan from index 1.
int FindBus(const std::vector<std::unique_ptr<BusRec>>& buses, int busCount,
            std::int32_t busNumber);

}  // namespace ohmora::model

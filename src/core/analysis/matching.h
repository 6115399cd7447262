#pragma once
// L/C matching networks between a transmitter and a measured antenna: the element record, the
// impedance the transmitter sees through a network, the two-element L match, the starting
// templates and the .mvna file that keeps a network with its match points.
//
// A network is a chain of elements; index 0 is next to the antenna, the last index next to the
// transmitter.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vna/cplxmath.h"

namespace rf {

enum TConnectionType : uint8_t { ctSeries = 0, ctParallel = 1 };
enum TXType : uint8_t { xtInductor = 0, xtCapacitor = 1 };

inline constexpr double kDefaultInductance = 1e-6;   // a new inductor, H
inline constexpr double kDefaultCapacitance = 1e-10; // a new capacitor, F

// One element of a matching network.
struct TLCItem {
  TConnectionType conn = ctSeries;
  TXType xtype = xtInductor;
  double value = kDefaultInductance; // henries for an inductor, farads for a capacitor

  // "100pF", "1.0uH", "795nH", "1.5nF"; empty for a value of exactly 0.
  std::string AsStringValue() const;

  friend bool operator==(const TLCItem&, const TLCItem&) = default;
};

using TMatchNetwork = std::vector<TLCItem>;

// A new element of the given kind with its default value.
TLCItem DefaultLCItem(TConnectionType conn, TXType xtype);

// Mouse-wheel tuning: one step of 1 pF or 100 nH per wheel event, down for a negative delta,
// whatever the size of the delta. A step that would leave a value of 0 or less is not taken;
// returns whether the value changed.
bool WheelTune(TLCItem& item, int wheelDelta);

// A frequency and the antenna impedance measured there, unmatched.
struct TMatchPoint {
  int32_t freq = 0; // Hz
  TRectComplex z;   // ohms

  friend bool operator==(const TMatchPoint&, const TMatchPoint&) = default;
};

// The impedance the transmitter sees when Zload is connected through the network at freq (Hz).
// Never fails: a parallel step that divides by zero (zero reactance or a zero impedance) gives
// 0 + 0j and the chain goes on with it. An element of infinite reactance (a capacitor of 0 F,
// or a capacitor at 0 Hz) is an open circuit: in parallel it changes nothing, in series it
// gives 0 + 0j like the other steps that cannot be computed.
TRectComplex CalcMatchedZ(double freq, TRectComplex Zload, std::span<const TLCItem> network);

// A two-element network that matches Zload to the resistance R0 at freq: element 0 (at the
// antenna) realises the reactance, element 1 the transformation. lowpass chooses series L /
// parallel C over series C / parallel L. Throws rf::Error when the load resistance, R0 or the
// frequency is not greater than zero: no L network can match such a load.
TMatchNetwork CalcLMatch(double freq, TRectComplex Zload, bool lowpass, double R0);

// The starting networks offered by "Build", in menu order (the value is the menu tag).
enum TMatchTemplate {
  mtLPF = 0,
  mtHPF = 1,
  mtClassicPi = 2,
  mtTwoStagePi = 3,
  mtTwoStageHPF = 4,
};

// The goal resistance of the L match templates: the goal text as an integer, 50 when it is not
// an integer (a goal of 75.5 gives 50).
double MatchGoalFromText(std::string_view goalText);

// Builds the network of a template. The L match templates use the first checked point (the
// first point when none is checked; `checked` may be shorter than `points`, missing entries
// count as checked) and the goal R0; the others use default values. Returns nothing when
// there are no points, as the window then leaves the network alone. Throws what CalcLMatch
// throws.
std::optional<TMatchNetwork> BuildMatchTemplate(TMatchTemplate tmpl,
                                                std::span<const TMatchPoint> points,
                                                std::span<const bool> checked, double R0);

// A network and its match points as kept in a .mvna file.
struct TMatchFile {
  TMatchNetwork network;
  std::vector<TMatchPoint> points;
};

// Writes the .mvna file (TAB between fields, CR LF, atomically).
void SaveMatchFile(const std::string& path, std::span<const TLCItem> network,
                   std::span<const TMatchPoint> points);
// Reads a whole .mvna file. A field that is not a number throws rf::ConvertError with the
// conversion message; a missing line or field, a negative count or an unknown element kind
// throws rf::ConvertError too. Callers assign the result only when it returns.
TMatchFile LoadMatchFile(const std::string& path);

} // namespace rf

#pragma once
// Devices under test for the simulators: what the user has connected to the instrument.
// Each one has a one-port impedance at any frequency (what the VNA bridge and the |Z| path
// see) and a transmission from the generator to the detectors in a 50 ohm system (what the
// level detectors see). Two-terminal parts (resistors, RLC, crystals, open, short) sit in a
// series fixture between the generator and the detector, so a crystal passes at its series
// resonance and blocks at its parallel resonance, as in a crystal test jig.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rf::sim {

using Complex = std::complex<double>;

inline constexpr double kZ0 = 50.0; // system reference impedance, ohm

// An external signal source on the detector port (a voltmeter check with a known oscillator).
struct ExternalSignal {
  double levelDbm = 0;
  double freqHz = 0;
};

class Dut {
public:
  virtual ~Dut() = default;

  // One-port impedance at the measuring port, ohm. Always finite (an open has its fringe
  // capacitance, a short its lead inductance).
  virtual Complex Impedance(double freqHz) const = 0;

  // Voltage transfer from the generator to the 50 ohm detector, relative to a straight cable
  // (1 for a through). Two-terminal parts default to the series fixture 2 Z0 / (2 Z0 + Z).
  virtual Complex Transmission(double freqHz) const;

  // A source connected instead of the generator; none for passive devices.
  virtual std::optional<ExternalSignal> External() const { return std::nullopt; }

  // Human-readable text with the true parameters ("crystal Fs=10000000 Hz, ...").
  virtual std::string Description() const = 0;

  // A batch of parts moves on to its next part; false for single parts (nothing changes).
  virtual bool Next() { return false; }
};

// Motional parameters of a quartz crystal and its holder capacitance.
struct CrystalParams {
  double fsHz = 10e6;   // series resonance
  double rOhm = 12;     // motional resistance
  double cmF = 20e-15;  // motional capacitance
  double c0F = 4.5e-12; // holder capacitance
  double LmH() const;   // motional inductance that puts the series resonance at fsHz
  double FpHz() const;  // parallel resonance, fs * sqrt(1 + Cm / C0)
};

Complex CrystalImpedance(const CrystalParams& p, double freqHz);

// Builds a device from its text form (the --dut option and the "dut" control line):
//   through | open | short | load | atten:DB | r:OHM | rlc:R,L,C | crystal[:FS,R,CM,C0]
//   crystal-batch:N[,FS] | bandpass[:F0,BW[,POLES[,RIPPLEDB[,Q]]]] | signal:DBM[,HZ]
// Numbers take SI suffixes (f p n u m k M G): rlc:20,1u,100p, crystal:10M,12,20f,4.5p.
// `seed` spreads the parts of a crystal batch. Throws rf::Error with a readable message.
std::unique_ptr<Dut> ParseDut(std::string_view dutText, uint32_t seed);

// The syntax above as help text for the programs.
std::string DutSyntaxHelp();

// Ready-made devices for a chooser in the programs' demo mode, each a valid ParseDut text:
// the calibration standards first, then parts to measure.
std::vector<std::string> DutExamples();

// A number with an optional SI suffix; throws rf::Error naming `what` when it is not one.
double ParseSiNumber(std::string_view text, std::string_view what);

} // namespace rf::sim

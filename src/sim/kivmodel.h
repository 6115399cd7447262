#pragma once
// The Kiv sweeper: an RF synthesiser (third harmonic above its highest fundamental), an AF
// generator, a VFO output, three logarithmic level detectors (narrow 50 ohm, narrow high
// impedance, wide band), a 20 dB attenuator and |Z| bridge on the Xalt edition, and a VNA
// head on 3.x firmware. Each edition answers only the commands its hardware has.
//
// Detectors: a log detector's count is linear in the input level, kCountsPerDb counts per dB
// above its intercept, plus a frequency response of its own (so each detector needs its own
// calibration table), a noise floor and a little noise, clamped to the 10-bit converter. The
// Twib edition has a linear detector instead and sends (count / 1000)^2 as a decimal number.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/instrument.h"
#include "sim/vnamodel.h"

namespace rf::sim {

struct KivEdition {
  std::string_view key;   // "v3"
  std::string_view ident; // identification line
  int32_t maxFundHz;      // highest fundamental; up to three times that on the 3rd harmonic
  char maxFreqQuery;      // command that reports maxFundHz: 'a', 't', or 0 for none
  bool allDetectors;      // narrow HiZ and wide detectors, voltmeter ("l"), VFO output
  bool attenuatorAndZ;    // "a1"/"a0" and "z1"/"z0"
  bool afGenerator;       // "s", AF sweeps with "l", and "t N"
  bool vnaHead;           // VNA command set: "q" sweeps and "g" readings
  bool decimalReadings;   // linear detector, readings sent as (count / 1000)^2
};

std::span<const KivEdition> KivEditions();
const KivEdition* FindKivEdition(std::string_view key); // nullptr when unknown

class KivInstrument final : public Instrument {
public:
  // `ident` replaces the edition's identification text when not empty; xtalHz is the true
  // frequency of the reference crystal, which the device also assumes until told with "x".
  KivInstrument(const KivEdition& edition, uint32_t seed, std::unique_ptr<Dut> dut,
                std::string ident, int32_t xtalHz);

  void Execute(std::string_view command, const Emit& emit) override;
  std::string Identification() const override { return ident_; }
  std::string Status() const override;

  const KivEdition& Edition() const { return edition_; }

  static constexpr double kCountsPerDb = 10.24; // slope 0.09765625 dB per count
  static constexpr int kLogAdcMax = 1023;
  static constexpr int kLinearAdcMax = 4095;
  static constexpr double kBridgeRzOhm = 47; // |Z| bridge constant
  static constexpr double kAttenuatorDb = 20;

private:
  struct Tone {
    double freqHz;
    double levelDbm;
    bool rf; // from the RF output (passes the attenuator and the |Z| path)
  };

  std::string ReadingLine(int64_t rfHz, int64_t afHz);
  std::string VnaLineLocked(int64_t freqHz);
  double InputPowerMw(int detector, int64_t rfHz, int64_t afHz) const;
  int Count(double powerMw);
  double Ratio() const { return double(xtalTrueHz_) / double(xtalSetHz_); }

  const KivEdition& edition_;
  std::string ident_;
  VnaBridge bridge_;

  // Generator and detector state set by commands; read and written under mu_.
  int64_t rfHz_ = 0;      // "f": output and start of "r" sweeps; 0 = off
  int64_t afHz_ = 0;      // "s": AF output and start of "l" sweeps; 0 = off
  int64_t detFreqHz_ = 0; // "n": narrow detector frequency; 0 = follows the output
  int detector_ = 0;      // "m"
  int waveform_ = 0;      // "t"
  int vfoMode_ = 0;       // "v"
  int64_t vfoHz_ = 0;
  bool attenuator_ = false; // "a1"
  bool zPath_ = false;      // "z1"
  bool refOut_ = false;     // "c": the reference crystal on the output
  int64_t xtalTrueHz_, xtalSetHz_;
};

} // namespace rf::sim

#pragma once
// The vector impedance analyser: a reflection bridge that reports a raw voltage V and current
// I for the impedance at the end of its test cable. The cable (a short, slightly lossy 50 ohm
// line) and the bridge's imperfections (series lead impedance, shunt admittance, unequal gains
// and delays of the two receive channels) make the raw ratio V / I far from the impedance and
// quick to change with frequency, but together they are a fixed bilinear map per frequency,
// so the three-term calibration Z = (V + B I) / (C V + D I) undoes them exactly.

#include <cstdint>
#include <memory>
#include <string>

#include "sim/instrument.h"

namespace rf::sim {

class VnaBridge {
public:
  // `seed` varies the parasitics a little from unit to unit.
  explicit VnaBridge(uint32_t seed);

  struct Raw {
    Complex v, i;
  };
  // Noise-free readings in counts for an impedance z at freqHz.
  Raw Ideal(double freqHz, Complex z) const;
  // A reading as the device sends it: small noise, rounded to whole counts.
  Raw Reading(double freqHz, Complex z, Random& noise) const;

  // The calibration terms that invert the bridge at freqHz: z = (rho + B) / (C rho + D) for
  // the noise-free ratio rho = V / I.
  struct Terms {
    Complex b, c, d;
  };
  Terms ErrorTerms(double freqHz) const;

  // "V.re V.im I.re I.im" as integers.
  static std::string Format(const Raw& r);

  static constexpr double kNoiseCounts = 1.0; // standard deviation of each number

private:
  struct Matrix {
    Complex a11, a12, a21, a22;
    Matrix operator*(const Matrix& o) const {
      return {a11 * o.a11 + a12 * o.a21, a11 * o.a12 + a12 * o.a22, a21 * o.a11 + a22 * o.a21,
              a21 * o.a12 + a22 * o.a22};
    }
  };
  Matrix Errors(double freqHz) const; // (V, I) at the bridge port -> readings in volts, amps
  Matrix Cable(double freqHz) const;  // chain matrix of the test cable
  Complex Source(double freqHz) const;

  double seriesOhm_, seriesH_, shuntS_, shuntF_, delayV_, delayI_, gainV_, gainI_;
  double cableDelay_, cableLossNp_;
};

class VnaInstrument final : public Instrument {
public:
  // ohmfs: firmware that reports "OHMFS" and sweeps with "r" (and still knows "q");
  // otherwise only "q" sweeps. `ident` replaces the identification text when not empty.
  VnaInstrument(bool ohmfs, uint32_t seed, std::unique_ptr<Dut> dut, std::string ident,
                int32_t xtalHz);

  void Execute(std::string_view command, const Emit& emit) override;
  std::string Identification() const override { return ident_; }
  std::string Status() const override;

  const VnaBridge& Bridge() const { return bridge_; }

  static constexpr const char* kPlainIdent = "VNA simulator 1.2";
  static constexpr const char* kOhmfsIdent = "OHMFS VNA simulator 1.3";

private:
  std::string ReadingLine(int64_t freqHz);

  bool ohmfs_;
  std::string ident_;
  VnaBridge bridge_;
  int64_t startHz_ = 0;
  int64_t xtalTrueHz_, xtalSetHz_;
};

} // namespace rf::sim

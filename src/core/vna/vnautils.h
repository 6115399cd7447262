#pragma once
// Impedance formulas and their texts: SWR against a reference impedance, the parallel
// equivalent of a series impedance, and the short texts of resistance, reactance (as an
// inductance or capacitance) and impedance used in readouts, lists and files.
//
// Reference impedance and SWR ceiling are program settings, not globals: each program owns one
// TImpedanceSettings (Ohmfinch fills it from its "SystemZ0" and "MaxSWRLimit" settings,
// Wavelark keeps the defaults) and passes it where an SWR is shown:
//   display:        CalcSWR(z, settings)            -> against settings.SystemZ0, capped
//   fixed 50 ohm:   CalcSWR(z, maxSwr)              -> against 50 ohm
//   any reference:  CalcSWRZ0(z, z0, maxSwr)        -> maxSwr <= 0 means no ceiling

#include <cstdint>
#include <string>

#include "vna/cplxmath.h"

namespace rf {

inline constexpr double kDefaultSystemZ0 = 50.0;
inline constexpr double kDefaultMaxSWRLimit = 10.0;

struct TImpedanceSettings {
  double SystemZ0 = kDefaultSystemZ0;       // reference impedance for SWR, ohms
  double MaxSWRLimit = kDefaultMaxSWRLimit; // ceiling of displayed SWR values
};

constexpr TRectComplex CMulReal(TRectComplex z, double k) {
  return {z.Re * k, z.Im * k};
}
// Throws ArithmeticError when k is zero.
TRectComplex CDivReal(TRectComplex z, double k);

// Guards denominators that may approach zero: magnitudes below 1e-30 become +1e-30.
double NonZero(double x);
TRectComplex CNonZero(TRectComplex z);

// SWR of Z against Z0. A negative resistance counts as 0; the reflection magnitude is clamped
// to 0.999999 (so the SWR stays below 2e6); MaxSWR > 0 caps the result.
double CalcSWRZ0(TRectComplex Z, double Z0, double MaxSWR);
double CalcSWR(TRectComplex Z, double MaxSWR); // against kDefaultSystemZ0
inline double CalcSWR(TRectComplex Z, const TImpedanceSettings &settings) {
  return CalcSWRZ0(Z, settings.SystemZ0, settings.MaxSWRLimit);
}

// Parallel equivalent R' || jX' of the series impedance R + jX; returned unchanged when R or X
// is exactly zero.
TRectComplex SerToPar(TRectComplex Z);

// "47R", "4.7R", "1.5kR"; empty for exactly 0.
std::string RToStr(double R);
// The reactance X (ohms) at Freq (Hz) as an inductance or capacitance: "150nH", "2.2uH",
// "47pF", "1.5nF"; empty for X exactly 0. Throws ArithmeticError for Freq 0.
std::string LCToStr(int32_t Freq, double X);
// "50.0+12.3j", "12.5-3.2j": the sign follows Im, not its rounded digits.
std::string ZToStr(TRectComplex Z);

} // namespace rf

#pragma once
// The open/short/load calibration: three error terms B, C, D per point of a kHz grid turn a
// raw reading (V, I) into an impedance
//     Z = (V + B*I) / (C*V + D*I),
// with the terms interpolated quadratically between grid points. The record is saved as a
// ".cvna" text file of key=value lines.

#include <cstdint>
#include <string>
#include <vector>

#include "vna/cplxmath.h"
#include "vna/vnaproto.h"

namespace rf {

struct TVNACalibrationData {
  // Entry n of each table belongs to FreqMin + n * FreqStep kHz.
  std::vector<TRectComplex> CalibB;
  std::vector<TRectComplex> CalibC;
  std::vector<TRectComplex> CalibD;
  int32_t MaxFreqIndex = 0; // (FreqMax - FreqMin) div FreqStep; tables hold MaxFreqIndex + 1
  int32_t FreqMin = 0;      // kHz, first grid frequency
  int32_t FreqMax = 0;      // kHz, upper limit as entered; the last grid point may lie below
  int32_t FreqStep = 0;     // kHz

  // Sets the grid and MaxFreqIndex. Throws rf::Error for a step <= 0, FreqMax < FreqMin or a
  // grid too large to index.
  void SetGrid(int32_t freqMin, int32_t freqMax, int32_t freqStep);

  // Nearest grid index of f (Hz), halves to the even index; below the grid gives 0.
  // Throws "Exceed max freq limit" above the last grid point, ArithmeticError for step 0.
  int Freq2Idx(int32_t f) const;

  // Corrected impedance in ohms (negative resistance shown as 0). Never throws: outside the
  // grid, on a division by zero, or with fewer than three table entries the result is 0+0j.
  TRectComplex Cvt(int32_t freq, const TVNAData &data) const;

  // Terms from sweeps over the grid of an open, a short and a load of RLoad ohms. Arrays whose
  // length is not MaxFreqIndex + 1 leave the record unchanged. A reading with I = 0 throws
  // ArithmeticError, also leaving the record unchanged.
  void SetCalibOSL(double RLoad, const std::vector<TVNAData> &DataOpen,
                   const std::vector<TVNAData> &DataShort, const std::vector<TVNAData> &DataLoad);

  // Terms from sweeps of three known resistances (Datak measured on RLoadk ohms). Arrays whose
  // length is not MaxFreqIndex + 1 leave the record unchanged.
  void SetCalib3Load(double RLoad1, double RLoad2, double RLoad3,
                     const std::vector<TVNAData> &Data1, const std::vector<TVNAData> &Data2,
                     const std::vector<TVNAData> &Data3);

  // Writes the file atomically with CR LF line ends. Throws rf::Error when the tables do not
  // match the grid (such a file could never be loaded) or the file cannot be written.
  void SaveToFile(const std::string &FileName) const;

  // Reads the file; the record changes only when the whole file was read. Throws
  // "Invalid calibration file" when a table's item count does not match the grid, rf::Error
  // for an unusable grid and rf::ConvertError for malformed numbers.
  void LoadFromFile(const std::string &FileName);

  friend bool operator==(const TVNACalibrationData &, const TVNACalibrationData &) = default;
};

} // namespace rf

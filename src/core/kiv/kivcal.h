#pragma once
// Detector calibration of the Kiv sweeper: reference readings per detector and frequency, the
// detector slope, the voltmeter reference and the |Z| bridge constants; its .cfg file; and the
// conversions from raw readings to dB, dBm, SWR and |Z|.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kiv/kivdevice.h"

namespace rf {

// Sizes of the tables. Entries are numbered from 1 as in the file and in the calibration
// wizard: entry i of a 1 MHz table belongs to i MHz, entry j of a low table to j x 100 kHz.
// Index 0 of every array is unused.
constexpr int kCalEntries = 1000;
constexpr int kCalLowEntries = 9;

// Model 3 keeps its wide-detector table on a logarithmic grid: entry i belongs to
// 10 x kWideLogStep^(i-1) Hz, fifty entries per decade from 10 Hz.
constexpr double kWideLogStep = 1.047128548;

using TCalTable = std::array<int32_t, kCalEntries + 1>;
using TCalLowTable = std::array<int32_t, kCalLowEntries + 1>;
using TCalRealTable = std::array<double, kCalEntries + 1>;

struct TCalibrationData {
  int32_t XTalFreq = 0;     // Hz, measured reference crystal; 0 or less = not measured
  double Slope = 0;         // dB per ADC count, all detectors
  int32_t VMeter = 0;       // mean wide-detector reading at the voltmeter reference level
  double VMeterRefdbm = 0;  // dBm, the voltmeter reference level
  double RZ = 0;            // ohm, resistance constant of the |Z| bridge
  TCalRealTable ZCorr{};    // dB, |Z| correction per 1 MHz entry
  TCalTable MagNarrow{};    // narrow 50 ohm detector reference readings
  TCalLowTable MagNarrowLow{};
  TCalTable MagNarrowHiZ{}; // narrow high impedance detector
  TCalLowTable MagNarrowLowHiZ{};
  TCalTable MagWide{};      // wide detector (logarithmic grid for model 3)
  TCalLowTable MagWideLow{};

  // Level in dB of raw reading `val` relative to the detector's calibration reference.
  // Model 4 compares amplitudes (20 log10 of val over the narrow 50 ohm reference, for every
  // mode) and throws rf::ArithmeticError when either is zero; other models scale the count
  // difference by Slope; mdVNA gives 0 there.
  double Cvt(TKivMode mode, int32_t freq, int32_t val, const TKivDevice& dev) const;

  // |Z| in ohm, 0 .. 1000, from the levels of the normal pass and of the |Z| pass.
  double CalcZ(int32_t freq, double Level, double Level300, const TKivDevice& dev) const;

  // Absolute level in dBm of a raw wide-detector reading.
  double CvtVMeter(int32_t val) const;

  // The .cfg file: key=value lines ended by CR LF, the first CalPoints entries of each
  // 1 MHz table. Saving is atomic; errors throw rf::Error.
  void SaveToFile(const std::string& fileName, const TKivDevice& dev) const;

  // Reads a .cfg file over the current values: missing or bad numbers read as defaults,
  // short lists leave the remaining entries as they were, surplus items are ignored. A file
  // that cannot be read throws rf::Error and leaves the record unchanged.
  void LoadFromFile(const std::string& fileName, const TKivDevice& dev);
};

// Table entry for a frequency in Hz: a negative value -n names entry n of a low table
// (100 kHz steps below 950 kHz); a positive value names a 1 MHz entry, never beyond
// CalPoints (nor the table size). A frequency just below the top of the fundamental range
// never uses the entry at or above that top.
int FreqIndex(int32_t freq, const TKivDevice& dev);

// Entry of model 3's logarithmic wide table for a frequency, 1 .. kCalEntries, and back.
int WideLogIndex(int32_t freq);
double WideLogFreq(int index);

// SWR 1 .. 10 of a return loss level in dB.
double ReturnLossToSWR(double level);

// Name of a model in calibration file names: "Morv", "Quen", "Xalt", "2", "Twib".
std::string KivModelName(uint8_t model);

// `programPath` is the program's file path (its settings folder and name); its extension is
// replaced: by ".VNA.cfg" with a VNA head, else by "." + model name + ".cfg".
std::string CalibrationFileName(const std::string& programPath, const TKivDevice& dev);
// The model-independent file used by older installations: extension replaced by ".cfg".
std::string PlainCalibrationFileName(const std::string& programPath);

// Connect-time loading: the model's file if it exists, else the plain .cfg file if that
// exists, else nothing. Returns the file loaded.
std::optional<std::string> LoadCalibrationForDevice(TCalibrationData& cal,
                                                    const std::string& programPath,
                                                    const TKivDevice& dev);

} // namespace rf

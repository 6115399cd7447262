#pragma once
// A reference calibration measured with a through connection: every detector table gets the
// reading of the straight cable, so levels read as the loss of whatever is connected later.
// The detector calibration window measures the full record (slope, voltmeter, |Z| bridge); the
// demo uses this quick form on the simulated sweeper, whose detector slope is known.

#include "kiv/kivcal.h"
#include "kiv/kivdevice.h"
#include "serial/linelink.h"

namespace rf {

// Sweeps every detector of the model over the calibration grid with a through connected and
// returns the record with those readings as references and `slopeDbPerCount` as slope. The
// voltmeter reference is the wide detector's through reading at 10 MHz, taken as 0 dBm.
TCalibrationData MeasureThroughCalibration(ILineLink& link, const TKivDevice& dev,
                                           double slopeDbPerCount);

} // namespace rf

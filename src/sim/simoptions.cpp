/*
 * Lists the simulator port names on offer and checks a SimOptions before a session starts,
 * throwing rf::Error at the first bad value.
 */
#include "sim/simoptions.h"

#include "base/errors.h"

namespace rf::sim {

std::vector<std::string> SimulatorPortNames() {
  return {"sim:kiv/morv",   "sim:kiv/quen", "sim:kiv/xalt", "sim:kiv/v2",   "sim:kiv/v3",
          "sim:kiv/v3-vna", "sim:kiv/twib", "sim:vna",      "sim:vna/ohmfs"};
}

void CheckOptions(const SimOptions& o) {
  if (o.baud < 0)
    throw Error("The baud rate must not be negative");
  if (o.dropEvery < 0 || o.corruptEvery < 0 || o.strayEvery < 0)
    throw Error("A fault interval must not be negative");
  // Line counts use -1 for off, so -1 passes here, while the intervals above accept only 0 and up.
  if (o.silentAfter < -1 || o.unplugAfter < -1 || o.floodAfter < -1)
    throw Error("A fault line count must not be negative");
  if (o.xtalHz <= 0)
    throw Error("The reference crystal frequency must be greater than 0");
}

} // namespace rf::sim

#pragma once
// The command-line front end shared by kivsim and vnasim.

namespace rf::sim {

enum class SimProgram { Kiv, Vna };

// Parses the options, starts the simulator, prints the device path as the first line on
// stdout, then reads control lines on stdin until end of input, SIGINT or SIGTERM.
int SimMain(SimProgram program, int argc, char** argv);

} // namespace rf::sim

// vnasim: the vector impedance analyser simulator on a pseudo-terminal.
#include "sim/simmain.h"

int main(int argc, char** argv) {
  return rf::sim::SimMain(rf::sim::SimProgram::Vna, argc, argv);
}

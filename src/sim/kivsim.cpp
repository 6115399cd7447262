// kivsim: the Kiv sweeper simulator on a pseudo-terminal.
#include "sim/simmain.h"

int main(int argc, char** argv) {
  return rf::sim::SimMain(rf::sim::SimProgram::Kiv, argc, argv);
}

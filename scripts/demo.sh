#!/usr/bin/env bash
# `make demo`: runs the command-line sweeper demo on the built-in simulator through the real
# serial code path (pseudo-terminal, QSerialPort on its own thread, line buffer, command set).
set -euo pipefail
build=${1:-build}
demo="$build/src/io/tools/kivdemo"
if [ ! -x "$demo" ]; then
  echo "demo.sh: $demo not found; build first (make build)" >&2
  exit 1
fi

echo "== Kiv sweeper demo on the simulated device (sim:kiv/v3)"
"$demo" sim:kiv/v3

cat <<TEXT

== With real hardware
Connect the Kiv sweeper and run, with its serial port:
  $demo /dev/ttyUSB0          (or /dev/ttyACM0; COM3 on Windows)
The demo asks you to connect a through cable, a 20 dB attenuator and the filter in turn.
On Linux your user needs access to the port: sudo usermod -aG dialout \$USER, then log in again.
To try a stand-alone simulator instead, start $build/src/sim/kivsim --model v3 (it prints
its pseudo-terminal, e.g. /dev/pts/5), pass that path to the demo, and type "dut through",
"dut atten:20" and "dut bandpass" on kivsim's input when asked.
Other simulated editions: sim:kiv/morv, sim:kiv/quen, sim:kiv/xalt, sim:kiv/v2, sim:kiv/twib.
TEXT

#!/usr/bin/env bash
# `make demo`: the sweeper program Wavelark on its built-in simulated device. With a display it
# opens the window (`wavelark --demo`: port sim:kiv/v3, connected, a panel to choose the
# simulated model and what is connected to it). Without one it says how to see the window and
# runs the command-line demo and a headless sweep that writes a track file and a picture.
# `make demo DEMO=ohmfinch` opens the impedance analyser Ohmfinch on its simulated analyser.
set -euo pipefail
build=${1:-build}
program=${2:-wavelark}

if [ "$program" = ohmfinch ]; then
  ohmfinch="$build/src/ohmfinch/ohmfinch"
  if [ ! -x "$ohmfinch" ]; then
    echo "demo.sh: $ohmfinch not found; build first (make build)" >&2
    exit 1
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "== No display found. Run the Ohmfinch demo on a virtual display: xvfb-run -a make demo DEMO=ohmfinch" >&2
    exit 1
  fi
  echo "== Ohmfinch on the simulated analyser (close the window to end the demo)"
  exec "$ohmfinch" --demo
fi
if [ "$program" != wavelark ]; then
  echo "demo.sh: unknown program '$program' (wavelark or ohmfinch)" >&2
  exit 2
fi
wavelark="$build/src/wavelark/wavelark"
kivdemo="$build/src/io/tools/kivdemo"
if [ ! -x "$wavelark" ]; then
  echo "demo.sh: $wavelark not found; build first (make build)" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "== Wavelark on the simulated sweeper (close the window to end the demo)"
  exec "$wavelark" --demo
fi

cat <<TEXT
== No display found. To see the Wavelark window, run the demo on a virtual display:
     xvfb-run -a make demo          (then take screenshots), or on a desktop session: make demo
   Meanwhile, the same program without a window:
TEXT

if [ -x "$kivdemo" ]; then
  echo
  echo "== Kiv sweeper command-line demo on the simulated device (sim:kiv/v3)"
  "$kivdemo" sim:kiv/v3
fi

out="$build/demo"
echo
echo "== Wavelark headless sweep of the simulated band-pass filter (files in $out)"
"$wavelark" --demo --headless --out "$out" 2> >(grep -v -e 'propagateSizeHints' -e 'XDG_RUNTIME_DIR' >&2)

cat <<TEXT

== With real hardware
Start $wavelark, choose the sweeper's serial port (/dev/ttyUSB0, /dev/ttyACM0; COM3 on
Windows) and press "Open". On Linux your user needs access to the port:
  sudo usermod -aG dialout \$USER, then log in again.
Other simulated editions are in the port list: sim:kiv/morv, sim:kiv/quen, sim:kiv/xalt,
sim:kiv/v2, sim:kiv/v3-vna, sim:kiv/twib.
TEXT

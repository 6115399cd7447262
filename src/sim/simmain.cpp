/*
 * Runs a simulator as a command-line program. ParseArgs turns argv into a port name and
 * SimOptions, and SimMain starts a SimServer, optionally links a path to its pseudo-terminal and
 * prints the device path. ControlLoop then passes stdin lines to the server until end of input, a
 * signal or the unplug fault. Signals reach the loop through a pipe that OnSignal writes to, so
 * the loop's poll wakes on them. Stop runs before the link is removed.
 */
#include "sim/simmain.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "sim/dut.h"
#include "sim/kivmodel.h"
#include "sim/simserver.h"

namespace rf::sim {

namespace {

// Self-pipe: OnSignal writes a byte to [1] and ControlLoop polls [0]; both stay -1 until SimMain
// creates the pipe.
int gSignalPipe[2] = {-1, -1};

// Only write() is called here, which may be used in a signal handler; its result is ignored
// because a full pipe already holds a pending wake-up.
void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] auto r = write(gSignalPipe[1], &b, 1);
}

std::string Usage(SimProgram program) {
  const bool kiv = program == SimProgram::Kiv;
  std::string s;
  if (kiv) {
    s = "Usage: kivsim --model MODEL [options]\n"
        "Simulates a Kiv sweeper on a pseudo-terminal.\n\n"
        "  --model MODEL       morv | quen | xalt | v2 | v3 | v3-vna | twib\n";
  } else {
    s = "Usage: vnasim [--id ohmfs|plain] [options]\n"
        "Simulates the vector impedance analyser on a pseudo-terminal.\n\n"
        "  --id ohmfs|plain    identification with or without \"OHMFS\" (default plain);\n"
        "                      plain firmware sweeps with \"q\", OHMFS firmware with \"r\" or "
        "\"q\"\n";
  }
  s += "  --dut X             device under test (default through, see below)\n"
       "  --seed N            seed of the noise and of part spreads (default 1)\n"
       "  --baud N            pace the output at N baud, 10 bits per byte (default: no pacing)\n"
       "  --log FILE          record every command received, one per line\n"
       "  --link PATH         make a symbolic link PATH to the device (removed on exit)\n"
       "  --ident TEXT        answer TEXT to \"w\" instead of the model's identification\n"
       "  --replay FILE       answer sweeps and readings from a raw recording (--raw of the\n"
       "                      console tools); frequencies it does not hold get no reply\n"
       "  --xtal HZ           true reference crystal frequency (default 25003600)\n"
       "Faults (reply lines are counted from 1):\n"
       "  --drop N            do not send every Nth line\n"
       "  --corrupt N         replace the middle character of every Nth line by '#'\n"
       "  --silent-after N    send nothing after N lines\n"
       "  --unplug-after N    close the pseudo-terminal after N lines, then exit\n"
       "  --stray N           send every Nth line as NUL LF text NUL CR (the line before it\n"
       "                      ends in CR alone); a reader that drops NUL bytes and one leading\n"
       "                      LF sees the same lines\n"
       "  --flood-after N     send more than a megabyte without CR before line N+1\n\n"
       "The device path is printed as the first line on stdout. Control lines on stdin:\n"
       "  dut X               connect another device under test\n"
       "  next                next crystal of a crystal batch\n"
       "  status              show the generator and switch state\n"
       "  help                this text\n"
       "The simulator runs until end of input, SIGINT or SIGTERM.\n\n";
  s += DutSyntaxHelp();
  if (kiv) {
    s += "\nModels (identification, highest fundamental frequency):\n";
    // Each key is padded with spaces to eight columns so that the quoted identifications line up.
    for (const KivEdition& e : KivEditions())
      s += "  " + std::string(e.key) + std::string(8 - e.key.size(), ' ') + "\"" +
           std::string(e.ident) + "\", " + std::to_string(e.maxFundHz) + " Hz\n";
    s += "Detector slope " + std::to_string(1 / KivInstrument::kCountsPerDb) +
         " dB per count; |Z| bridge constant " + std::to_string(int(KivInstrument::kBridgeRzOhm)) +
         " ohm.\n";
  }
  return s;
}

// Accepts only a complete non-negative decimal int: "12x", "-3", an empty value and values beyond
// int all throw.
int ParseCount(std::string_view opt, std::string_view text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0)
    throw Error("Option " + std::string(opt) + " needs a whole number, not '" + std::string(text) +
                "'");
  return v;
}

struct Args {
  std::string portName;
  SimOptions options;
  std::string link;
  bool help = false;
};

Args ParseArgs(SimProgram program, int argc, char** argv) {
  Args a;
  // vnasim defaults to the plain port name and kivsim to none, which makes --model mandatory
  // below.
  a.portName = program == SimProgram::Kiv ? "" : "vna";
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    std::optional<std::string> value;
    // Both "--opt=value" and "--opt value" are accepted; "-h" and "--help" take no value and are
    // checked before one is demanded.
    if (const auto eq = opt.find('='); opt.starts_with("--") && eq != std::string::npos) {
      value = opt.substr(eq + 1);
      opt.resize(eq);
    }
    if (opt == "--help" || opt == "-h") {
      a.help = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= argc)
        throw Error("Option " + opt + " needs a value");
      value = argv[++i];
    }
    const std::string& v = *value;
    SimOptions& o = a.options;
    // --model is known only to kivsim and --id only to vnasim; on the other program they reach the
    // final "Unknown option" error.
    if (opt == "--model" && program == SimProgram::Kiv) {
      if (!FindKivEdition(v))
        throw Error("Unknown model '" + v + "'");
      a.portName = "kiv/" + v;
    } else if (opt == "--id" && program == SimProgram::Vna) {
      if (v != "ohmfs" && v != "plain")
        throw Error("--id takes ohmfs or plain, not '" + v + "'");
      a.portName = "vna/" + v;
    } else if (opt == "--dut") {
      o.dut = v;
    } else if (opt == "--seed") {
      o.seed = uint32_t(ParseCount(opt, v));
    } else if (opt == "--baud") {
      o.baud = ParseCount(opt, v);
    } else if (opt == "--log") {
      o.logPath = v;
    } else if (opt == "--link") {
      a.link = v;
    } else if (opt == "--ident") {
      o.ident = v;
    } else if (opt == "--replay") {
      o.replayPath = v;
    } else if (opt == "--xtal") {
      // A value of 0 passes here and is rejected by CheckOptions when the server starts.
      o.xtalHz = ParseCount(opt, v);
    } else if (opt == "--drop") {
      o.dropEvery = ParseCount(opt, v);
    } else if (opt == "--corrupt") {
      o.corruptEvery = ParseCount(opt, v);
    } else if (opt == "--silent-after") {
      o.silentAfter = ParseCount(opt, v);
    } else if (opt == "--unplug-after") {
      o.unplugAfter = ParseCount(opt, v);
    } else if (opt == "--stray") {
      o.strayEvery = ParseCount(opt, v);
    } else if (opt == "--flood-after") {
      o.floodAfter = ParseCount(opt, v);
    } else {
      throw Error("Unknown option " + opt);
    }
  }
  // --help skips this check, so "kivsim --help" works without a model.
  if (!a.help && a.portName.empty())
    throw Error("Option --model is required");
  return a;
}

void MakeLink(const std::string& link, const std::string& target) {
  // Only an existing symbolic link is replaced; a file or directory at that path is left alone and
  // the run fails.
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode))
      throw Error("\"" + link + "\" exists and is not a symbolic link");
    unlink(link.c_str()); // a stale link of an earlier run
  }
  if (symlink(target.c_str(), link.c_str()) != 0)
    throw Error("Cannot create link \"" + link + "\": " + std::strerror(errno));
}

void RemoveLink(const std::string& link, const std::string& target) {
  // readlink adds no terminating NUL, so the text is built from the returned length; the link is
  // removed only while it still points at this run's device.
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  if (n > 0 && std::string(buf, std::size_t(n)) == target)
    unlink(link.c_str());
}

// Blank lines are ignored; "help" and "status" print, and any other line goes to the server as a
// control command, after which the device under test is echoed. An rf::Error goes to stderr and
// the loop carries on.
void HandleControl(SimServer& server, const std::string& line, SimProgram program) {
  if (line.empty())
    return;
  try {
    if (line == "help") {
      std::cout << Usage(program);
    } else if (line == "status") {
      std::cout << server.Status() << '\n';
    } else {
      server.Control(line);
      std::cout << "dut: " << server.DutDescription() << '\n';
    }
  } catch (const Error& e) {
    std::cerr << e.what() << '\n';
  }
  std::cout.flush();
}

// Reads control lines until end of input, a signal, or the unplug fault.
void ControlLoop(SimServer& server, SimProgram program) {
  std::string pending;
  char buf[1024];
  bool inputOpen = true;
  while (true) {
    // The 200 ms timeout lets the unplug flag be seen even when neither stdin nor the signal pipe
    // has anything.
    pollfd fds[2] = {{inputOpen ? 0 : -1, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    const int r = poll(fds, 2, 200);
    // EINTR is expected when SIGINT or SIGTERM interrupts poll; the byte the handler wrote is
    // picked up from the pipe.
    if (r < 0 && errno != EINTR)
      return;
    if (server.Unplugged()) {
      std::cerr << "Unplugged: the pseudo-terminal was closed\n";
      return;
    }
    if (fds[1].revents != 0)
      return;
    if (inputOpen && fds[0].revents != 0) {
      const ssize_t n = read(0, buf, sizeof buf);
      // End of input ends the simulator, as does a read error.
      if (n <= 0)
        return;
      // A line may be split across reads, so text waits in pending until its LF arrives; a last
      // line without LF is never handled.
      pending.append(buf, std::size_t(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // Trailing CR and spaces are dropped, so "status\r\n" still matches.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
          line.pop_back();
        HandleControl(server, line, program);
      }
    }
  }
}

} // namespace

// Exit status is 2 for a bad command line, 1 when the signal pipe, server or link cannot be set
// up, and 0 after a normal end.
int SimMain(SimProgram program, int argc, char** argv) {
  const char* prog = program == SimProgram::Kiv ? "kivsim" : "vnasim";
  Args args;
  try {
    args = ParseArgs(program, argc, argv);
  } catch (const Error& e) {
    std::cerr << prog << ": " << e.what() << "\nTry " << prog << " --help\n";
    return 2;
  }
  if (args.help) {
    std::cout << Usage(program);
    return 0;
  }

  // The pipe exists before the handlers are installed, so OnSignal never writes to -1.
  if (pipe(gSignalPipe) != 0) {
    std::cerr << prog << ": cannot create a pipe\n";
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<SimServer> server;
  try {
    server = SimServer::Start(args.portName, args.options);
    if (!args.link.empty())
      MakeLink(args.link, server->DevicePath());
  } catch (const Error& e) {
    std::cerr << prog << ": " << e.what() << '\n';
    return 1;
  }
  // The path is flushed at once so that a parent process reading stdout can open the device before
  // any further output.
  std::cout << server->DevicePath() << '\n' << std::flush;
  std::cerr << prog << ": " << server->Identification() << ", dut: " << server->DutDescription()
            << '\n';

  ControlLoop(*server, program);

  // Stop joins the server thread and closes the terminal before the link to it is removed.
  server->Stop();
  if (!args.link.empty())
    RemoveLink(args.link, server->DevicePath());
  return 0;
}

} // namespace rf::sim

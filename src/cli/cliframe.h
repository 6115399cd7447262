#pragma once
// The frame shared by the two console tools: a table of subcommands with their options, the
// argument parser, help texts with an example each, and the one place where errors become
// exit codes. Data goes to standard output, messages to standard error.
//
// Exit codes: 0 done, 1 usage (bad command line, refused input), 2 device (port, reply,
// time-out), 3 file (unreadable, malformed or unwritable), 130 interrupted (Ctrl-C).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"

namespace rf::cli {

enum TExitCode : int { exDone = 0, exUsage = 1, exDevice = 2, exFile = 3, exInterrupted = 130 };

// A bad command line or a value the tool refuses: exit 1.
class UsageError : public Error {
public:
  using Error::Error;
};

// A file that cannot be read, parsed or written: exit 3.
class FileError : public Error {
public:
  using Error::Error;
};

// Runs `op`; an rf::Error from it (other than an abort) becomes a FileError that names the
// file, so a reader's or writer's message reaches the user with the right exit code.
void FileOp(const std::string& path, const std::function<void()>& op);

struct TOptionDef {
  std::string Name;  // without the dashes
  std::string Value; // placeholder of the value ("HZ"); empty for a flag
  std::string Help;
  bool Repeat = false; // may be given more than once
};

class TArgs;

struct TCommand {
  std::string Name;       // "sweep", or "crystals measure" for a two-word command
  std::string Summary;    // one line for the tool's list
  std::string Positional; // placeholder of the positional arguments ("FILE"); empty for none
  int MinPositional = 0;
  int MaxPositional = 0;
  std::vector<TOptionDef> Options;
  std::string Details; // more text for --help (may be empty)
  std::string Example; // one command line that works
  std::function<int(TArgs&)> Run;
};

// The parsed command line of one subcommand, with typed getters that throw UsageError naming
// the option.
class TArgs {
public:
  TArgs(const TCommand& command, const std::vector<std::string>& args);

  bool Has(const std::string& name) const;
  std::string Str(const std::string& name, const std::string& def = {}) const;
  std::string Required(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
  // An integer in [min, max].
  int64_t Int(const std::string& name, int64_t def, int64_t min, int64_t max) const;
  // A number with an optional SI suffix (k, M, G, m, u, n, p).
  double Num(const std::string& name, double def) const;
  // A frequency in whole hertz with an optional suffix: "7100000", "7.1M", "7100k".
  int32_t FreqHz(const std::string& name, int32_t def) const;
  const std::vector<std::string>& Positional() const { return positional_; }
  const TCommand& Command() const { return command_; }

private:
  const TCommand& command_;
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
};

// Number parsers shared with the subcommands (what names the value in the error).
double ParseNumber(const std::string& text, const std::string& what);
int32_t ParseFreqHz(const std::string& text, const std::string& what);

class TTool {
public:
  TTool(std::string name, std::string description, std::vector<TCommand> commands);
  // Parses argv, runs the subcommand, maps errors to exit codes.
  int Run(int argc, char** argv);

  std::string Help() const;
  std::string CommandHelp(const TCommand& command) const;

private:
  const TCommand* Find(const std::vector<std::string>& args, size_t& used) const;

  std::string name_;
  std::string description_;
  std::vector<TCommand> commands_;
};

// Options every device subcommand takes (port, baud, simulator settings).
std::vector<TOptionDef> DeviceOptions();
// Appends `extra` to `base`.
std::vector<TOptionDef> operator+(std::vector<TOptionDef> base,
                                   const std::vector<TOptionDef>& extra);

} // namespace rf::cli

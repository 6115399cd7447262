/*
 * Implements the command-line frame: numbers with SI suffixes, the per-command option parser
 * TArgs, the help texts, and TTool, which dispatches to a command and turns exceptions into exit
 * codes. TTool::Run picks the command whose space-separated name matches the leading arguments and
 * answers --help itself. It then builds TArgs, which checks every option against the command's
 * TOptionDef list and checks the positional count, all before the command's Run is called.
 * Exceptions are sorted by type: AbortError or a set interrupt flag gives 130, UsageError 1,
 * FileError 3, and any other exception 2. FileOp turns other rf::Error from file work into
 * FileError so that it ends with exit 3.
 */
#include "cliframe.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>

#include "cliconsole.h"
#include "text/numtext.h"

namespace rf::cli {

// AbortError and FileError are rethrown unchanged. FileError is caught before Error because it
// derives from Error and would otherwise be wrapped a second time. Exceptions that are not
// rf::Error pass through untouched.
void FileOp(const std::string& path, const std::function<void()>& op) {
  try {
    op();
  } catch (const AbortError&) {
    throw;
  } catch (const FileError&) {
    throw;
  } catch (const Error& e) {
    const std::string msg = e.what();
    // The core's file messages name the file already; others get its name in front.
    if (msg.find(path) != std::string::npos)
      throw FileError(msg);
    // For path "a.cvna" and message "bad header" this gives "a.cvna: bad header"; a message
    // already containing the path anywhere is kept as it is.
    throw FileError(path + ": " + msg);
  }
}

double ParseNumber(const std::string& text, const std::string& what) {
  std::string t = text::Trim(text);
  double scale = 1;
  if (!t.empty()) {
    // Suffixes are case-sensitive except k/K, so "m" is milli and "M" is mega: "7.1M" leaves "7.1"
    // with scale 1e6 and gives 7100000.
    switch (t.back()) {
    case 'G': scale = 1e9; break;
    case 'M': scale = 1e6; break;
    case 'k': case 'K': scale = 1e3; break;
    case 'm': scale = 1e-3; break;
    case 'u': scale = 1e-6; break;
    case 'n': scale = 1e-9; break;
    case 'p': scale = 1e-12; break;
    default: break;
    }
    // The last character is stripped only when it was a known suffix; any other trailing letter is
    // left for the parser to refuse.
    if (scale != 1)
      t.pop_back();
  }
  double v = 0;
  // A lone suffix such as "k" leaves t empty and is refused, as are NaN and infinity; the message
  // quotes the text as given.
  if (t.empty() || !text::TryStrToFloat(t, v) || !std::isfinite(v))
    throw UsageError(what + ": \"" + text + "\" is not a number");
  return v * scale;
}

int32_t ParseFreqHz(const std::string& text, const std::string& what) {
  const double v = ParseNumber(text, what);
  // The range is checked before rounding so that the cast to int32_t below always fits.
  if (v < 0 || v > std::numeric_limits<int32_t>::max())
    throw UsageError(what + ": " + text + " is out of range (0 to 2147483647 Hz)");
  const double r = std::nearbyint(v);
  // The 1e-6 Hz tolerance absorbs the small error that the decimal scale factor brings in, while
  // "1.5" is still refused as a fraction of a hertz.
  if (std::fabs(v - r) > 1e-6)
    throw UsageError(what + ": " + text + " is not a whole number of hertz");
  return static_cast<int32_t>(r);
}

// ---- TArgs ---------------------------------------------------------------------------------

TArgs::TArgs(const TCommand& command, const std::vector<std::string>& args) : command_(command) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An argument of the form --name or --name=value; a lone "--" is too short for this branch and
    // is refused by the next one as an unknown option.
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::string name = a.substr(2), value;
      const size_t eq = name.find('=');
      const bool inlineValue = eq != std::string::npos;
      if (inlineValue) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      const TOptionDef* def = nullptr;
      // Linear search over the command's definitions; if two definitions share a name, the last
      // one wins.
      for (const auto& o : command.Options)
        if (o.Name == name)
          def = &o;
      if (!def)
        throw UsageError("unknown option --" + name);
      // A flag stores an empty string, so Has still reports it.
      if (def->Value.empty()) {
        if (inlineValue)
          throw UsageError("option --" + name + " takes no value");
      } else if (!inlineValue) {
        if (i + 1 >= args.size())
          throw UsageError("option --" + name + " needs a value (" + def->Value + ")");
        // The next argument is taken as the value whatever it looks like, so "--start -5" passes
        // "-5" on to the number parser.
        value = args[++i];
      }
      auto& list = values_[name];
      // Only options marked Repeat may collect several values; Str returns the first of them and
      // All returns every one.
      if (!list.empty() && !def->Repeat)
        throw UsageError("option --" + name + " given twice");
      list.push_back(value);
    } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
      throw UsageError("unknown option " + a);
    } else {
      positional_.push_back(a);
    }
  }
  // The positional count is checked only after all options are read. With MaxPositional 1 and two
  // positional arguments, the error names the second one, positional_[1].
  const int n = static_cast<int>(positional_.size());
  if (n < command.MinPositional)
    throw UsageError("missing " + command.Positional);
  if (n > command.MaxPositional)
    throw UsageError("unexpected argument \"" + positional_[command.MaxPositional] + "\"");
}

bool TArgs::Has(const std::string& name) const {
  return values_.count(name) != 0;
}

std::string TArgs::Str(const std::string& name, const std::string& def) const {
  auto it = values_.find(name);
  // The first stored value; for a flag that is the empty string.
  return it == values_.end() ? def : it->second.front();
}

std::string TArgs::Required(const std::string& name) const {
  if (!Has(name))
    throw UsageError("option --" + name + " is required");
  return Str(name);
}

std::vector<std::string> TArgs::All(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

int64_t TArgs::Int(const std::string& name, int64_t def, int64_t min, int64_t max) const {
  // An absent option returns def without the range check, so a default outside [min, max] is
  // passed through.
  if (!Has(name))
    return def;
  int64_t v = 0;
  const std::string t = Str(name);
  if (!text::TryStrToInt64(t, v))
    throw UsageError("--" + name + ": \"" + t + "\" is not a whole number");
  // For example, "--baud 200" with min 300 is refused and the message names the whole range.
  if (v < min || v > max)
    throw UsageError("--" + name + ": " + t + " is out of range (" + std::to_string(min) +
                     " to " + std::to_string(max) + ")");
  return v;
}

double TArgs::Num(const std::string& name, double def) const {
  return Has(name) ? ParseNumber(Str(name), "--" + name) : def;
}

int32_t TArgs::FreqHz(const std::string& name, int32_t def) const {
  return Has(name) ? ParseFreqHz(Str(name), "--" + name) : def;
}

std::vector<TOptionDef> DeviceOptions() {
  // Every device option takes a value and none is repeatable, so each may be given at most once.
  return {
      {"port", "PORT", "serial port (/dev/ttyUSB0, COM3) or a simulator (sim:...)"},
      {"baud", "N", "baud rate (default 115200)"},
      {"sim-dut", "DUT", "simulator: device under test (e.g. r:200, atten:20, open)"},
      {"sim-seed", "N", "simulator: seed of noise and part spreads (default 1)"},
      {"sim-baud", "N", "simulator: pace replies at N baud (default: the link's; 0: unpaced)"},
      {"sim-log", "FILE", "simulator: record every command received, one per line"},
      {"sim-replay", "FILE", "simulator: answer sweeps from a raw recording (see --raw)"},
  };
}

// base is taken by value, so the caller's vector is copied and then extended.
std::vector<TOptionDef> operator+(std::vector<TOptionDef> base,
                                   const std::vector<TOptionDef>& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// ---- TTool ---------------------------------------------------------------------------------

TTool::TTool(std::string name, std::string description, std::vector<TCommand> commands)
    : name_(std::move(name)), description_(std::move(description)),
      commands_(std::move(commands)) {
  // Adding --help to every command lets TArgs accept it, although Run answers --help before TArgs
  // is built.
  for (auto& c : commands_)
    c.Options.push_back({"help", "", "show this help"});
}

std::string TTool::Help() const {
  std::string s = "Usage: " + name_ + " COMMAND [options]\n" + description_ + "\n\nCommands:\n";
  for (const auto& c : commands_) {
    std::string head = "  " + c.Name;
    // Pads the name column to 22 characters, or to one space past a longer name, so that summaries
    // line up.
    head.resize(std::max<size_t>(head.size() + 1, 22), ' ');
    s += head + c.Summary + "\n";
  }
  s += "\n'" + name_ + " COMMAND --help' shows a command's options and an example.\n"
       "Exit codes: 0 done, 1 usage, 2 device, 3 file, 130 interrupted.\n";
  return s;
}

std::string TTool::CommandHelp(const TCommand& c) const {
  std::string s = "Usage: " + name_ + " " + c.Name;
  if (!c.Positional.empty())
    s += " " + c.Positional;
  s += " [options]\n" + c.Summary + "\n";
  if (!c.Details.empty())
    s += "\n" + c.Details + "\n";
  s += "\nOptions:\n";
  for (const auto& o : c.Options) {
    std::string head = "  --" + o.Name + (o.Value.empty() ? "" : " " + o.Value);
    // The same alignment at 26 columns for the option list.
    head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
    s += head + o.Help + (o.Repeat ? " (repeatable)" : "") + "\n";
  }
  s += "\nExample:\n  " + c.Example + "\n";
  return s;
}

// Returns the first command, in table order, whose words all equal the leading arguments, and
// reports how many arguments it used. An earlier one-word command that equals a later command's
// first word would therefore shadow it.
const TCommand* TTool::Find(const std::vector<std::string>& args, size_t& used) const {
  for (const auto& c : commands_) {
    const auto words = text::Split(c.Name, ' ');
    if (args.size() < words.size())
      continue;
    bool match = true;
    for (size_t i = 0; i < words.size(); ++i)
      match = match && args[i] == words[i];
    if (match) {
      used = words.size();
      return &c;
    }
  }
  return nullptr;
}

int TTool::Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const TCommand* command = nullptr;
  try {
    // With no arguments, help goes to standard error with exit 1; an explicit help request goes to
    // standard output with exit 0.
    if (args.empty()) {
      std::cerr << Help();
      return exUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
      std::cout << Help();
      return exDone;
    }
    size_t used = 0;
    command = Find(args, used);
    if (!command) {
      // For commands "crystals measure" and "crystals list" and the argument "crystals", this
      // builds "measure, list".
      std::string subcommands; // "crystals" alone: name what may follow
      for (const auto& c : commands_)
        if (c.Name.rfind(args[0] + " ", 0) == 0)
          subcommands += (subcommands.empty() ? "" : ", ") + c.Name.substr(args[0].size() + 1);
      if (!subcommands.empty())
        throw UsageError("\"" + args[0] + "\" needs one of: " + subcommands);
      throw UsageError("unknown command \"" + args[0] + "\"");
    }
    args.erase(args.begin(), args.begin() + static_cast<long>(used));
    // --help anywhere after the command wins before parsing, so bad options do not stand in the
    // way of the help.
    for (const auto& a : args)
      if (a == "--help" || a == "-h") {
        std::cout << CommandHelp(*command);
        return exDone;
      }
    TArgs parsed(*command, args);
    const int rc = command->Run(parsed);
    std::cout.flush();
    return rc;
  } catch (const std::exception& e) {
    // Standard output is flushed before the message goes to standard error, so that on a shared
    // terminal the data already produced appears first.
    std::cout.flush();
    const std::string where = name_ + (command ? " " + command->Name : std::string()) + ": ";
    // The interrupt flag is tested before the type, so any exception raised while Ctrl-C is
    // unwinding is reported as an interrupt with exit 130.
    if (Interrupted() || dynamic_cast<const AbortError*>(&e)) {
      std::cerr << where << "interrupted\n";
      return exInterrupted;
    }
    std::cerr << where << e.what() << "\n";
    if (dynamic_cast<const UsageError*>(&e)) {
      std::cerr << "Try '" << name_ << (command ? " " + command->Name : std::string())
                << " --help'.\n";
      return exUsage;
    }
    if (dynamic_cast<const FileError*>(&e))
      return exFile;
    // Every other std::exception, port and time-out errors among them, ends with exit 2.
    return exDevice;
  }
}

} // namespace rf::cli

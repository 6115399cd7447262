#pragma once
// Error types shared by every layer. Each carries one message text that the programs show
// unchanged in a message box. The subclasses exist so that callers can tell apart the errors
// whose handling differs: per-line traps in sweep loops swallow ordinary errors but must let
// port failures and user aborts through.

#include <stdexcept>
#include <string>

namespace rf {

// Any error with a user-visible message.
class Error : public std::runtime_error {
public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A number or text could not be converted (bad file content, bad reply).
class ConvertError : public Error {
public:
  using Error::Error;
};

// Division by zero and other arithmetic failures that IEEE arithmetic would not raise.
class ArithmeticError : public Error {
public:
  explicit ArithmeticError(const std::string& message = "Division by zero") : Error(message) {}
};

// No complete reply line arrived in time.
class TimeoutError : public Error {
public:
  explicit TimeoutError(const std::string& message = "Timeout while reading com port")
      : Error(message) {}
};

// The link itself failed (device unplugged, I/O error, port closed, receive overflow).
// Never swallowed by per-line error traps: a sweep must end at once.
class PortError : public Error {
public:
  using Error::Error;
};

// The user asked to stop the running command sequence. Never swallowed by per-line traps.
class AbortError : public Error {
public:
  explicit AbortError(const std::string& message = "Operation aborted") : Error(message) {}
};

// True for the errors that a per-line trap must pass on instead of skipping the line.
inline bool IsFatalLinkError(const std::exception& e) {
  return dynamic_cast<const PortError*>(&e) != nullptr ||
         dynamic_cast<const AbortError*>(&e) != nullptr;
}

} // namespace rf

#pragma once
// A scripted line link for unit tests of command sets: records every command, answers from a
// script, and reports a time-out (without waiting) when no reply line is left.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "serial/linelink.h"

namespace rf {

class FakeLink : public ILineLink {
public:
  // Called for each command sent; the lines it returns become readable replies.
  std::function<std::vector<std::string>(std::string_view command)> onCommand;

  std::vector<std::string> sent;   // commands in order, without the carriage return
  std::vector<std::string> events; // "clear", "send:<cmd>", "line:<text>", "timeout"
  std::deque<std::string> replies; // lines waiting to be read
  bool connected = true;
  int timeouts = 0;

  void ClearBuffers() override {
    replies.clear();
    events.push_back("clear");
  }
  void SendCommand(std::string_view command) override {
    sent.emplace_back(command);
    events.push_back("send:" + std::string(command));
    if (onCommand)
      for (auto& l : onCommand(command))
        replies.push_back(l);
  }
  std::string GetLine() override {
    if (replies.empty()) {
      ++timeouts;
      events.push_back("timeout");
      throw TimeoutError();
    }
    std::string l = replies.front();
    replies.pop_front();
    events.push_back("line:" + l);
    return l;
  }
  bool IsConnected() const override { return connected; }
  void Abort() override { events.push_back("abort"); }
  int Drain(int, int = 60000) override {
    const int n = static_cast<int>(replies.size());
    replies.clear();
    events.push_back("drain");
    return n;
  }

  // Queue reply lines directly (for replies not tied to one command).
  void Queue(std::initializer_list<std::string> lines) {
    for (auto& l : lines)
      replies.push_back(l);
  }
};

} // namespace rf

#pragma once
// A simulator started in-process with a command log, and a test link on its terminal.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ptylink.h"
#include "sim/simserver.h"

namespace rf::simtest {

struct SimSession {
  explicit SimSession(const std::string& port, sim::SimOptions options = {},
                      int lineTimeoutMs = 1000) {
    static std::atomic<int> counter{0};
    logPath = "/tmp/rfsim_log_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    options.logPath = logPath;
    server = sim::SimServer::Start(port, options);
    link = std::make_unique<PtyLineLink>(server->DevicePath(), lineTimeoutMs);
  }
  ~SimSession() {
    link.reset();
    server.reset();
    std::remove(logPath.c_str());
  }

  // Commands the simulator has received so far. Call after a command with a reply, which
  // proves that everything sent before it has been handled.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath);
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    return lines;
  }

  std::string logPath;
  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<PtyLineLink> link;
};

} // namespace rf::simtest

// Throughput of the receive line buffer: a sweep's reply lines arriving in port-sized blocks
// and taken out one line at a time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>

#include "serial/rxbuf.h"

namespace {

// Reply lines of a sweep: one detector count per line, ended by CR LF.
std::string SweepReply(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += std::to_string(1000 + (i * 7919) % 60000) + "\r\n";
  return s;
}

constexpr int kLines = 10000;

// The port delivers blocks of `block` bytes (cutting lines anywhere); the reader takes the
// complete lines after each block.
void BM_BlocksThenReadLine(benchmark::State& state) {
  const std::string reply = SweepReply(kLines);
  const auto block = static_cast<std::size_t>(state.range(0));
  rf::TRxBuf rx;
  std::string line;
  int64_t lines = 0;
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < reply.size(); pos += block) {
      rx.OnRxBuf(reply.data() + pos, static_cast<int>(std::min(block, reply.size() - pos)));
      while (rx.ReadLine(line))
        ++lines;
    }
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_BlocksThenReadLine)->Arg(64)->Arg(4096)->Arg(65536);

// Same through GetLine, the call every command makes (clock reading and wait set-up included).
void BM_BlocksThenGetLine(benchmark::State& state) {
  const std::string reply = SweepReply(kLines);
  const std::size_t block = 4096;
  rf::TRxBuf rx;
  int64_t lines = 0;
  for (auto _ : state) {
    std::size_t fed = 0;
    for (int i = 0; i < kLines; ++i) {
      while (rx.CRIdx() <= 0 && fed < reply.size()) {
        std::size_t n = std::min(block, reply.size() - fed);
        rx.OnRxBuf(reply.data() + fed, static_cast<int>(n));
        fed += n;
      }
      benchmark::DoNotOptimize(rx.GetLine(1000));
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_BlocksThenGetLine);

// A reader that lags behind: the whole reply is buffered before the first line is taken, so
// the consumed prefix must be dropped rarely, not per line.
void BM_BufferedSweepReadLine(benchmark::State& state) {
  const std::string reply = SweepReply(static_cast<int>(state.range(0)));
  rf::TRxBuf rx;
  std::string line;
  int64_t lines = 0;
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < reply.size(); pos += 4096)
      rx.OnRxBuf(reply.data() + pos,
                 static_cast<int>(std::min<std::size_t>(4096, reply.size() - pos)));
    while (rx.ReadLine(line))
      ++lines;
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_BufferedSweepReadLine)->Arg(10000)->Arg(200000);

// A port thread and a reader thread, as in a real sweep (both threads busy, lock contended).
void BM_PortThreadToReaderThread(benchmark::State& state) {
  const std::string reply = SweepReply(kLines);
  int64_t lines = 0;
  for (auto _ : state) {
    rf::TRxBuf rx;
    std::thread port([&] {
      for (std::size_t pos = 0; pos < reply.size(); pos += 4096)
        rx.OnRxBuf(reply.data() + pos,
                   static_cast<int>(std::min<std::size_t>(4096, reply.size() - pos)));
    });
    for (int i = 0; i < kLines; ++i)
      benchmark::DoNotOptimize(rx.GetLine(5000));
    port.join();
    lines += kLines;
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_PortThreadToReaderThread)->UseRealTime();

} // namespace

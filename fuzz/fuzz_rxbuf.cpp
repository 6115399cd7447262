// The receive line buffer fed in random splits: the lines handed out are the lines of the
// unsplit input, and both are the lines a plain reading of the bytes gives (cut at each CR,
// one LF at the start of a line dropped, a line longer than the buffer's limit dropped whole),
// in the same order, with the rest left pending. The first input bytes choose the block sizes
// and whether a run of noise right at the length limit is put into the input.

#include "base/errors.h"
#include "fuzzutil.h"
#include "serial/rxbuf.h"

using namespace rf;

namespace {

struct Lines {
  std::vector<std::string> lines;
  std::string pending;
};

// The rule written out plainly, line by line.
Lines Reference(std::string_view bytes) {
  Lines r;
  size_t start = 0;
  for (size_t cr; (cr = bytes.find('\r', start)) != std::string_view::npos; start = cr + 1) {
    std::string_view line = bytes.substr(start, cr - start);
    if (line.size() > TRxBuf::kMaxBytesWithoutCR)
      continue; // overlong: noise, not a reply
    if (!line.empty() && line[0] == '\n')
      line.remove_prefix(1);
    r.lines.emplace_back(line);
  }
  r.pending = bytes.substr(start);
  return r;
}

// Feeds the blocks, taking lines after every block when `eager`, else only at the end.
Lines Feed(std::string_view bytes, const std::vector<size_t>& sizes, bool eager) {
  TRxBuf rx;
  Lines r;
  std::string line;
  size_t pos = 0;
  for (size_t k = 0; pos < bytes.size(); ++k) {
    const size_t n =
        std::min(bytes.size() - pos, sizes.empty() ? bytes.size() : sizes[k % sizes.size()]);
    rx.OnRxBuf(bytes.data() + pos, static_cast<int>(n));
    pos += n;
    while (eager && rx.ReadLine(line))
      r.lines.push_back(line);
  }
  while (rx.ReadLine(line))
    r.lines.push_back(line);
  r.pending = rx.Pending();
  return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const size_t splitBytes = std::min<size_t>(data[0] % 8, size - 1);
  // Rare (one first byte in sixteen): a megabyte costs a thousand ordinary runs.
  const bool flood = (data[0] & 0xF0) == 0x80 && splitBytes >= 2;
  std::vector<size_t> blocks;
  for (size_t i = 1; i <= splitBytes; ++i)
    blocks.push_back(std::max(data[i] % 17, 1) * (flood ? 4096 : 1));
  std::string input(reinterpret_cast<const char*>(data) + 1 + splitBytes, size - 1 - splitBytes);
  if (flood) {
    // A run of noise one byte short of, at, or one byte past the limit, somewhere in the input.
    const size_t at = data[1] % (input.size() + 1);
    const size_t length = TRxBuf::kMaxBytesWithoutCR - 1 + data[2] % 3;
    input.insert(at, std::string(length, '~'));
  }
  const std::string_view bytes(input);

  const Lines whole = Feed(bytes, {}, false);
  const Lines ref = Reference(bytes);
  FUZZ_CHECK(whole.lines == ref.lines);
  for (bool eager : {false, true}) {
    const Lines split = Feed(bytes, blocks, eager);
    FUZZ_CHECK(split.lines == whole.lines);
    FUZZ_CHECK(split.pending.size() == whole.pending.size());
  }

  if (flood)
    return 0; // byte by byte through a megabyte adds nothing but time

  // Empty blocks between the others change nothing.
  TRxBuf rx;
  std::vector<std::string> got;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    rx.OnRxBuf(bytes.data() + i, 1);
    rx.OnRxBuf(bytes.data() + i, 0);
    if (i % 5 == 0 && rx.ReadLine(line))
      got.push_back(line);
  }
  while (rx.ReadLine(line))
    got.push_back(line);
  FUZZ_CHECK(got == whole.lines);
  return 0;
}

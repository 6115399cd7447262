// Text files: decoding on read, atomic replacement on write.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf::text {

namespace {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

[[noreturn]] void ThrowOpenError(const std::string& path, int err) {
  throw Error("Cannot open file \"" + path + "\". " + ErrnoText(err));
}

[[noreturn]] void ThrowCreateError(const std::string& path, int err) {
  throw Error("Cannot create file \"" + path + "\". " + ErrnoText(err));
}

std::string ReadAllBytes(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of child programs started with exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenError(path, errno);
  struct stat st {};
  // If fstat fails, st stays zeroed, S_ISDIR is false and errno is reported; a directory can be
  // opened read-only, so it is refused here as EISDIR.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    ThrowOpenError(path, err);
  }
  std::string data;
  // The size is only a capacity hint for regular files; the loop reads until end of file either
  // way.
  if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      ThrowOpenError(path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms; 0xF5 and
    // above are rejected as lead bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the data is invalid.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      // Continuation bytes must have the form 10xxxxxx.
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // A Latin-1 byte equals its code point, so it takes two bytes: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Decode(std::string data) {
  // The BOM goes before validation; one invalid byte anywhere sends the whole text through
  // Latin1ToUtf8.
  if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  if (IsValidUtf8(data)) return data;
  return Latin1ToUtf8(data);
}

// A symbolic link is replaced through: the new text goes where the link points.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // realpath follows every link in the chain; when it fails, such as for a dangling link, the
    // path itself is returned.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real != nullptr) {
      std::string r(real);
      std::free(real);
      return r;
    }
  }
  return path;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a.ini" gives ".", "/a.ini" gives "/", and "/etc/x/a.ini" gives "/etc/x".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A partial write advances the view and the rest is retried.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

} // namespace

std::string ReadTextFile(const std::string& path) { return Decode(ReadAllBytes(path)); }

std::vector<std::string> ReadTextLines(const std::string& path) {
  const std::string text = ReadTextFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF is taken as one line end: "a\r\n\nb" gives "a", "", "b". Because the loop stops when
    // start reaches n, a final line end adds no empty line.
    start = end + ((text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

void WriteTextFileAtomic(const std::string& path, std::string_view content) {
  const std::string target = ResolveTarget(path);
  // Shared by all calls; being atomic, concurrent calls in one process get distinct names, and the
  // pid separates processes.
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  // O_EXCL fails with EEXIST on a leftover temporary file, so the next name is tried, up to 100
  // times.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // 0666 lets the umask decide the permissions, as for any newly created file.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Any other error is reported against the caller's path, not the temporary name.
    if (fd < 0 && errno != EEXIST) ThrowCreateError(path, errno);
  }
  if (fd < 0) ThrowCreateError(path, EEXIST);

  struct stat old {};
  // Only an existing regular file passes its mode on; otherwise the umask-based mode stays.
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::fchmod(fd, old.st_mode & 07777); // keep the permissions of the file replaced

  int err = 0;
  // fsync before rename, so the renamed file never shows data that is not yet on disk; errno is
  // taken immediately.
  if (!WriteAll(fd, content) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // The temporary file sits in the target's folder, so rename replaces the target in one step.
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    ThrowCreateError(path, err);
  }
  // Make the rename itself durable; a failure here leaves the new file in place anyway.
  int dfd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view lineEnd) {
  std::string content;
  size_t total = 0;
  // The exact size is reserved, so content is built without reallocation.
  for (const std::string& l : lines) total += l.size() + lineEnd.size();
  content.reserve(total);
  for (const std::string& l : lines) {
    content += l;
    content += lineEnd;
  }
  WriteTextFileAtomic(path, content);
}

} // namespace rf::text

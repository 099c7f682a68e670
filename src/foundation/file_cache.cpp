/*
 * Keeps site files in memory, keyed by name, with each file's bytes, its template form, and the
 * size, modification time and inode seen when it was read. Get answers from the map without
 * touching the disk while an entry was checked less than kRecheckMs ago. After that it opens and
 * stats the file, and it reuses the entry only while all three of those still match; otherwise it
 * reads the file again. Readers share m_lock and only inserting takes it alone.
 */
#include "foundation/file_cache.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>

#include <mutex>

#include "platform/clock.h"
#include "platform/unique_fd.h"

// Empty input gives empty text. A piece holds at most pieceArea - 1 bytes and ends early after an
// LF, so "ab\r\ncd" gives "ab\n\r\ncd\r\n". With the default area, a 5000-byte line gives pieces
// of 2047, 2047 and 906 bytes, each followed by CR LF.
std::string TemplateText(std::string_view bytes, size_t pieceArea) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16 + 2);
  const size_t pieceLimit = pieceArea - 1;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t pieceLength = 0;
    while (pieceLength < pieceLimit && i < bytes.size()) {
      const char c = bytes[i++];
      if (c == '\r' && i < bytes.size() && bytes[i] == '\n') {
        ++i;
        text += '\n';
        ++pieceLength;
        break;
      }
      text += c;
      ++pieceLength;
      if (c == '\n') break;
    }
    text += "\r\n";
  }
  return text;
}

namespace {

// The disk could not be looked at for want of a descriptor or of memory
// (the process at its descriptor limit): the file is as it was, as far as
// anyone knows.
bool ErrnoSaysNoDescriptor(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// Reads until size bytes are in or read returns 0 or an error, then shrinks the buffer to what
// came, so a file cut short meanwhile yields fewer bytes.
bool ReadWhole(int fd, std::uint64_t size, std::string& bytes) {
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, bytes.data() + done, size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

std::shared_ptr<const CachedFile> CFileCache::Get(const std::string& name) {
  const std::int64_t now = platform::MonotonicMs();
  {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    const auto found = m_entries.find(name);
    if (found != m_entries.end() && now - found->second.checkedMs->load(std::memory_order_relaxed) < kRecheckMs) {
      return found->second.file;
    }
  }
  errno = 0;
  const platform::CUniqueFd fd = m_folder.OpenFile(name);
  if (!fd) return ErrnoSaysNoDescriptor(errno) ? KeptCopy(name) : nullptr;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return nullptr;
  // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007.
  const std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  const auto sameFile = [&](const Entry& entry) {
    return entry.size == static_cast<std::uint64_t>(info.st_size) && entry.modifiedNs == modified &&
           entry.inode == static_cast<std::uint64_t>(info.st_ino);
  };
  {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    const auto found = m_entries.find(name);
    if (found != m_entries.end() && sameFile(found->second)) {
      // The check time is an atomic behind a shared pointer, so it can be refreshed under the
      // shared lock.
      found->second.checkedMs->store(now, std::memory_order_relaxed);
      return found->second.file;
    }
  }
  auto file = std::make_shared<CachedFile>();
  ReadWhole(fd.Get(), static_cast<std::uint64_t>(info.st_size), file->bytes);
  file->templateText = TemplateText(file->bytes);
  if (file->bytes.size() > kLargestKept) return file;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  // Going over kMostKept empties the whole map; files already handed out stay alive through their
  // shared pointers.
  if (m_keptBytes + file->bytes.size() > kMostKept) {
    m_entries.clear();
    m_keptBytes = 0;
  }
  Entry& entry = m_entries[name];
  // Two callers that missed at once both read the file; the later one replaces the entry, so the
  // old size is taken off first.
  if (entry.file) m_keptBytes -= entry.file->bytes.size();
  entry = Entry{static_cast<std::uint64_t>(info.st_size), modified, static_cast<std::uint64_t>(info.st_ino), file,
                std::make_shared<std::atomic<std::int64_t>>(now)};
  m_keptBytes += file->bytes.size();
  return file;
}

std::shared_ptr<const CachedFile> CFileCache::KeptCopy(const std::string& name) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const auto found = m_entries.find(name);
  return found == m_entries.end() ? nullptr : found->second.file;
}

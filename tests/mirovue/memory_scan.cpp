#include "tests/mirovue/memory_scan.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

// The memory is read through /proc/self/mem, which reads freed blocks as
// they are, into a mapping of the search's own that also holds the forms
// looked for (ASCII text, so each is its bytes with zeros between), and that
// the search passes over. The sanitizers' allocator keeps a record of its
// own in the first bytes of a freed block: a copy is known by what follows
// them.
namespace {
constexpr size_t kFreedRecord = 8;
}  // namespace

std::vector<std::string> CopiesInWritableMemory(const char *ascii, const void *kept) {
  const size_t length = std::strlen(ascii);
  if (length <= kFreedRecord) return {"too short a text to be known"};
  constexpr size_t kChunk = size_t(1) << 20;
  const size_t ownSize = kChunk + 7 * length;
  auto *own = static_cast<char *>(mmap(nullptr, ownSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (own == MAP_FAILED) return {"no memory to search with"};
  struct Form {
    const char *name;
    size_t width;
    char *bytes;
  } forms[] = {{"UTF-8", 1, own + kChunk},
               {"UTF-16", 2, own + kChunk + length},
               {"UTF-32", 4, own + kChunk + 3 * length}};
  for (Form &form : forms)
    for (size_t i = 0; i < length; ++i) form.bytes[i * form.width] = ascii[i];
  const uintptr_t ownStart = reinterpret_cast<uintptr_t>(own), ownEnd = ownStart + ownSize;
  std::vector<std::string> found;
  const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (memory >= 0 && std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char access[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, access) != 3) continue;
    // The sanitizers' shadow is reserved by the terabyte, not used.
    if (access[0] != 'r' || access[1] != 'w' || end - start > (size_t(1) << 30)) continue;
    if (start < ownEnd && ownStart < end) continue;
    // Chunks overlap by a copy's length, so none is missed at a seam.
    for (uintptr_t at = start; at < end; at += kChunk - 4 * length) {
      const size_t wanted = std::min<size_t>(kChunk, end - at);
      const ssize_t got = pread(memory, own, wanted, off_t(at));
      if (got <= 0) continue;
      for (const Form &form : forms) {
        const size_t size = length * form.width - kFreedRecord;
        const char *sought = form.bytes + kFreedRecord;
        for (const char *hit = own;
             (hit = static_cast<const char *>(memmem(hit, size_t(got) - size_t(hit - own), sought, size))) != nullptr;
             ++hit) {
          const uintptr_t copy = at + size_t(hit - own) - kFreedRecord;
          if (copy == reinterpret_cast<uintptr_t>(kept)) continue;
          found.push_back(std::string(form.name) + " at " + std::to_string(copy) + " in " + line);
        }
      }
      if (size_t(got) < kChunk) break;
    }
  }
  if (memory >= 0) close(memory);
  explicit_bzero(own, ownSize);
  munmap(own, ownSize);
  return found;
}

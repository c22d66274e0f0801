// Files the program reads for itself at start (its language file, its
// settings): read only when they are regular files of a bounded size, and
// opened so that nothing found under their names (a FIFO without a writer,
// a device, a directory) can make the program wait or read without end.
#pragma once

#include <cstddef>
#include <string>

enum class InputFileState {
  Read,        // the whole file is in bytes
  Missing,     // nothing of that name
  NotRegular,  // a directory, FIFO, device or socket
  TooLarge,    // more bytes than the caller allows
  Unreadable,  // there, but opening or reading it failed
};

struct InputFile {
  InputFileState state;
  std::string bytes;
  // Why the file was not read, for messages ("is not a regular file");
  // empty when it was read or is missing.
  std::string problem;
};

// Reads the file at path when it is a regular file (after symbolic links)
// of at most maxBytes. The name is looked at before it is opened, opened
// without waiting and what was opened is looked at again, so a name
// replaced meanwhile is refused the same way.
InputFile ReadInputFile(const std::string &path, size_t maxBytes);

// True when path names a regular file (after symbolic links): the only kind
// of file whose reading cannot wait for a writer or go on without end.
bool IsRegularFile(const std::string &path);

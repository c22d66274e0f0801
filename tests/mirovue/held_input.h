// Holds the live players' input inside the library until the test lets it
// go: while a HeldInput lives, every call of QV_PLAY2_InputData made from
// this program (the live feeds' data threads) waits inside the call, as an
// input behind a hundred others on a busy machine does, and then goes on
// into the library. A feed fed on such a thread stays held with it, so that
// what the UI thread does meanwhile shows whether it waits for that feed.
#pragma once

class HeldInput {
 public:
  HeldInput();
  // Lets every held input go on, as Release does.
  ~HeldInput();
  HeldInput(const HeldInput &) = delete;
  HeldInput &operator=(const HeldInput &) = delete;

  // How many inputs wait inside the library now.
  static int Held();
  void Release();
};

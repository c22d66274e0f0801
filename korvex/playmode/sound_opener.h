// A player's sound output, made on a thread of its own. Making one starts
// the sound system, which may take long or never answer (a sound server that
// does not reply): the play loop must not wait for that, nor a close for the
// loop. The loop asks for the output, goes on with other work while it is
// being made, and is called back to ask again once it is.
#pragma once

#include <memory>

#include "korvex/render/sound_types.h"

class CSoundManager;

class CSoundOpener {
 public:
  // `ready(context)` runs on the making thread once an output asked for is
  // made or has failed, never after Abandon has returned.
  CSoundOpener(void (*ready)(void *context), void *context);
  ~CSoundOpener();
  CSoundOpener(const CSoundOpener &) = delete;
  CSoundOpener &operator=(const CSoundOpener &) = delete;

  // 0 with the output for `param` in *out (the caller's from then on) once
  // it is made; PLAY_E_BUSY while it is being made (asked for here when
  // nothing is under way). Otherwise the output is not to be had for now:
  // the failure of the last try, asked again a while after it (2 s after a
  // first failure, twice as long after each further one, up to 64 s),
  // or PLAY_E_FAIL while a try has not answered within 3 s. One caller at a
  // time.
  LONG Take(const SOUND_CREATE_PARAM &param, CSoundManager **out);
  // Drops a try under way (its thread deletes what it makes) and an output
  // not taken.
  void Abandon();

  // The wait before the first try again after a failure, for every opener
  // of the process: 2 s unless a test shortens it.
  static void SetFirstRetryWait(ULONGLONG milliseconds);

 private:
  struct Request;
  static DWORD Run(void *request);

  void (*const m_pfnReady)(void *);
  void *const m_pContext;
  std::shared_ptr<Request> m_pRequest;  // the try under way or last answered
};

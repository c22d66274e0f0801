/* Test controls of the stand-in device libraries. Both libkelpsdk.so and
 * libqvnetclient.so export every one of these; each acts on the library it
 * is looked up in. Tests find them with dlsym, as they find the libraries'
 * own calls: each control's type is a function type, so a pointer to it is
 * e.g. StandinLoadConfig_t *. */
#ifndef TOOLS_DEVICE_STANDINS_STANDIN_CONTROL_H
#define TOOLS_DEVICE_STANDINS_STANDIN_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STANDIN_API __attribute__((visibility("default")))

/* The data type of a real play's first buffer (the stream head) and of every
 * later one. */
#define STANDIN_DATA_HEAD 1
#define STANDIN_DATA_STREAM 2

/* What the receiving end of a handle was given: buffers, bytes and a running
 * 64-bit FNV-1a hash (offset basis 0xcbf29ce484222325, prime 0x100000001b3)
 * over those bytes in order. */
typedef struct StandinCounters {
  uint64_t buffers;
  uint64_t bytes;
  uint64_t hash;
} StandinCounters;

/* Reads the configuration from path instead (the default file when null);
 * 1 when it was read, 0 (and no device answers) when not. */
typedef int StandinLoadConfig_t(const char *path);
STANDIN_API StandinLoadConfig_t StandinLoadConfig;
/* Ends every connection of this library to the device at address as a lost
 * network would: its deliveries stop before this returns. In the device SDK
 * the logins end (their ids and real-play handles become invalid) and the
 * message callback is called with DEVICE_MESSAGE_EXCEPTION and each login id,
 * on an SDK thread; in the network client the clients stay open but receive
 * nothing more, unless their device reconnects them. Answers the number of
 * connections ended. */
typedef int StandinDropConnection_t(const char *address);
STANDIN_API StandinDropConnection_t StandinDropConnection;
/* Ends a dropped connection now: in the network client the clients of the
 * device at address that receive nothing since a drop connect again, as a
 * device with reconnect does by itself, delivering again from the stream
 * head. The device SDK's dropped logins stay ended (a new login is the way
 * back): it answers 0. Answers the number of connections resumed. */
typedef int StandinResumeConnection_t(const char *address);
STANDIN_API StandinResumeConnection_t StandinResumeConnection;
/* The next count logins (network client: client starts) fail. */
typedef void StandinFailNextLogins_t(uint32_t count);
STANDIN_API StandinFailNextLogins_t StandinFailNextLogins;
/* 1 and the counters of a real-play or client handle this library answered,
 * also after it ended; 0 for any other handle. */
typedef int StandinGetCounters_t(uint32_t handle, StandinCounters *counters);
STANDIN_API StandinGetCounters_t StandinGetCounters;
/* The call log, one line per call ("Login 127.0.0.1:8101 admin -> 1"), each
 * ended by '\n'. Copies at most size - 1 bytes and a NUL into buffer (none
 * when size is 0) and answers the length of the whole log. */
typedef uint32_t StandinReadLog_t(char *buffer, uint32_t size);
STANDIN_API StandinReadLog_t StandinReadLog;
typedef void StandinClearLog_t(void);
STANDIN_API StandinClearLog_t StandinClearLog;
/* How many logins (none in the network client) and how many real plays or
 * clients are open now: started and not yet stopped, logged out, dropped
 * (device SDK) or cleaned up. A null pointer is not written. */
typedef void StandinCountOpen_t(uint32_t *logins, uint32_t *streams);
STANDIN_API StandinCountOpen_t StandinCountOpen;
/* Logins of devices with login-hangs wait until this is called; then each
 * that waits now answers 0. Answers how many it released. */
typedef uint32_t StandinReleaseHungLogins_t(void);
STANDIN_API StandinReleaseHungLogins_t StandinReleaseHungLogins;
/* Waits until every stream whose stop returned at once (stop-returns-at-once)
 * has made its one more data callback and that callback has returned, so a
 * test can look at what a late callback did the moment it is over. */
typedef void StandinAwaitLateCallbacks_t(void);
STANDIN_API StandinAwaitLateCallbacks_t StandinAwaitLateCallbacks;

#ifdef __cplusplus
}
#endif

#endif

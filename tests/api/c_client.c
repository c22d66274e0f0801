/* A caller written in C against the public header and libkorvex.so alone. */
#include <stdio.h>

#include "korvex/api/korvex.h"

/* Counts failed checks; main returns 1 whenever it is above zero. */
static int g_failures;

/* Reports a failed check on stderr and counts it without stopping, so one run lists every failure
   at once. */
static void Check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
  }
}

int main(void) {
  DWORD version[2] = {0, 0};
  Check(Play_GetVersion(version) == 0, "Play_GetVersion answers 0");
  Check(version[0] == 0x00030001u, "interface version 3.1");
  Check(version[1] == 0x0E0407DEu, "build date 2014-04-14 packed");
  Check(Play_GetVersion(NULL) == PLAY_E_NULL_POINTER, "a null version record is refused");

  /* The family's records are plain C records. */
  PLAY_HANDLE stale = (PLAY_HANDLE)0x1000;
  /* These records are built with zero and designated initializers, which compiles only while they
     stay plain C records. */
  PLAY2_FRAME_INFO frame = {0};
  VIEWPORT_INFO viewport = {.dwSize = sizeof(VIEWPORT_INFO), .dwViewportId = 1};
  DISPLAY_STATUS display = {0};
  PLAY2_SNAPSHOT_BUFFER snapshot = {.dwSize = sizeof(PLAY2_SNAPSHOT_BUFFER)};
  Check(sizeof(frame.abArea) == 64, "the frame record's area is 64 bytes");
  /* The handle was never handed out by an open call, so every call through it must answer
     PLAY_E_INVALID_HANDLE. */
  Check(QV_PLAY2_GetDecodeFrame(stale, 0, &frame) == PLAY_E_INVALID_HANDLE, "a stale handle is refused");
  Check(K_PLAY2_AddViewport(stale, &viewport) == PLAY_E_INVALID_HANDLE, "viewports need a live handle");
  Check(QV_PLAY2_GetDisplayStatus(stale, &display) == PLAY_E_INVALID_HANDLE, "statistics need a live handle");
  Check(QV_PLAY2_SnapshotToMemory(stale, &snapshot) == PLAY_E_INVALID_HANDLE, "snapshots need a live handle");
  Check(QV_PLAY2_MergeFileA("out.v30", NULL, 2) == PLAY_E_INVALID_ARG, "a merge needs its inputs");
  LONG rzVersion = 0, known = 0;
  Check(RZ_GetVersion(&rzVersion) == RZ_OK && rzVersion == RZ_VERSION, "RZ_GetVersion answers 0x30006");
  Check(RZ_QueryFunction("startrecord", &known) == RZ_OK && known == 1, "RZ_QueryFunction ignores case");
  Check(RZ_QueryFunction(NULL, &known) == RZ_E_BAD_ARG, "RZ_QueryFunction refuses a null name");
  Check(RZ_CloseFile(NULL) == RZ_E_BAD_ARG, "RZ_CloseFile refuses a null handle");

  /* Every record a statistics attribute hands out is declared here, at the
   * size the attribute gives. */
  BYTE head[64] = "QVTKSTREAMV30";
  PLAY_HANDLE player = NULL;
  /* A string literal shorter than the array fills the remaining bytes with zeros, and all 64 bytes
     are passed as the stream head. */
  Check(QV_PLAY2_OpenStream(&player, head, sizeof head) >= 0, "a stream player opens on a V30 head");
  OSD_STATUS osd = {0};
  CONVERT_STATUS convert = {0};
  /* Length goes in as the buffer's size and must come back as the record's size, so an attribute
     writing a different size than the declared record fails the check. */
  DWORD length = sizeof osd;
  Check(Play_GetAttribute(player, PLAY_ATTR_OSD_STATUS, &osd, &length) == 0 && length == sizeof(OSD_STATUS),
        "attribute 31 is an OSD_STATUS");
  /* Reset because the previous call writes back into length. */
  length = sizeof convert;
  Check(Play_GetAttribute(player, PLAY_ATTR_CONVERT_STATUS, &convert, &length) == 0 &&
            length == sizeof(CONVERT_STATUS),
        "attribute 35 is a CONVERT_STATUS");
  Check(QV_PLAY2_Close(player) == 0, "the stream player closes");
  /* Zero only when every check passed. */
  return g_failures == 0 ? 0 : 1;
}

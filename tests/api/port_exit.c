/* A program that leaves ports open when it exits: the library closes them
 * before its own objects are torn down (the sanitizers catch a player left
 * running into the tear-down or one that uses an object already gone). */
#include <stdio.h>
#include <string.h>

#include "korvex/api/korvex.h"

int main(void) {
  BYTE head[64];
  memset(head, 0, sizeof(head));
  memcpy(head, "QVTKSTREAMV30", 13);
  if (!QV_PLAY_OpenStream(7, head, sizeof(head), 0) || !QV_PLAY_Play(7, NULL) ||
      QV_PLAY_OpenStreamEx(head, sizeof(head), 0) != 0x8000u) {
    fprintf(stderr, "ports cannot be opened\n");
    return 1;
  }
  return 0;
}

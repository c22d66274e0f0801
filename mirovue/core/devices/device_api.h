/* The calls, records and callbacks of the two device libraries the device
 * pane binds from the program folder: the device SDK (embedded recorders and
 * cameras) and the network client (capture-board servers). The player and the
 * stand-in libraries built for tests and samples share this header, so both
 * sides agree on every size and offset. Plain C, so either side may be C. */
#ifndef MIROVUE_CORE_DEVICES_DEVICE_API_H
#define MIROVUE_CORE_DEVICES_DEVICE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File names in the program folder. */
#define DEVICE_SDK_LIBRARY "libkelpsdk.so"
#define NET_CLIENT_LIBRARY "libqvnetclient.so"

/* The SDK's message for a lost connection. */
#define DEVICE_MESSAGE_EXCEPTION 0x1200

#define DEVICE_MAX_CHANNELS 128
#define DEVICE_ADDRESS_BYTES 260
#define DEVICE_USER_BYTES 32
#define DEVICE_PASSWORD_BYTES 16
#define DEVICE_NAME_BYTES 32

/* Filled by the SDK's login; every byte the caller does not read belongs to
 * the SDK. Texts are NUL-terminated within their fields, in UTF-8 or in the
 * device's code page (GBK). */
typedef struct DEVICE_LOGIN_INFO {
  uint8_t reserved0[52];
  uint8_t byChannelCount; /* byte 52 */
  uint8_t reserved1;
  char szDeviceName[DEVICE_NAME_BYTES];                             /* bytes 54..85 */
  char szChannelNames[DEVICE_MAX_CHANNELS][DEVICE_NAME_BYTES];      /* from byte 86 */
  uint8_t reserved2[4182 - 86 - DEVICE_MAX_CHANNELS * DEVICE_NAME_BYTES];
} DEVICE_LOGIN_INFO;

typedef struct REALPLAY_REQUEST {
  uint32_t dwChannel; /* 0-based, little-endian */
  uint8_t reserved[24];
} REALPLAY_REQUEST;

/* The network client's start record. The pointer sits at byte 8, where a
 * 64-bit pointer is aligned; the address text must stay alive until the
 * client is stopped. */
typedef struct NET_CLIENT_PARAM {
  uint8_t byChannel; /* 0-based */
  uint8_t byOne;     /* always 1 */
  uint8_t reserved0[6];
  const char *pszAddress; /* NUL-terminated, at most 260 bytes */
  uint8_t reserved1[16];
} NET_CLIENT_PARAM;

/* Called on an SDK thread; answers 1. */
typedef int (*DEVICE_MESSAGE_CALLBACK)(int message, int loginId, char *buffer, uint32_t length);
/* Stream data of a real play, on an SDK thread. */
typedef void (*REAL_DATA_CALLBACK)(uint32_t realPlay, int dataType, uint8_t *data, uint32_t length, void *user);
/* Stream data of a network client, on its thread. */
typedef void (*CLIENT_DATA_CALLBACK)(uint32_t client, uint8_t *data, uint32_t length);

typedef int (*QV_SDVR_Init_t)(void);
typedef int (*QV_SDVR_Cleanup_t)(void);
typedef int (*QV_SDVR_SetDVRMessCallBack_EX_Nvs_t)(DEVICE_MESSAGE_CALLBACK callback);
/* Answers a login id above 0 and fills info, or 0 or below. */
typedef int (*QV_SDVR_Login_Ex_Nvs_t)(const char *address, uint32_t port, const char *user, const char *password,
                                       DEVICE_LOGIN_INFO *info);
typedef int (*QV_SDVR_Logout_t)(int loginId);
/* Answers a real-play handle, 0 on failure. */
typedef uint32_t (*QV_SDVR_RealPlay_t)(int loginId, int reserved, const REALPLAY_REQUEST *request);
typedef int (*QV_SDVR_SetRealDataCallBack_t)(uint32_t realPlay, REAL_DATA_CALLBACK callback, void *user);
/* Returns once no data callback of the handle runs any more. */
typedef int (*QV_SDVR_StopRealPlay_t)(uint32_t realPlay);

/* Answers a client handle, 1 or above on success. */
typedef int32_t (*QVNET_ClientStart_t)(const NET_CLIENT_PARAM *param, CLIENT_DATA_CALLBACK callback);
typedef int (*QVNET_ClientStartCapture_t)(int32_t client);
/* Returns once no data callback of the handle runs any more. */
typedef int (*QVNET_ClientStop_t)(int32_t client);

#ifdef __cplusplus
}

static_assert(sizeof(DEVICE_LOGIN_INFO) == 4182, "DEVICE_LOGIN_INFO layout");
static_assert(sizeof(REALPLAY_REQUEST) == 28, "REALPLAY_REQUEST layout");
static_assert(sizeof(NET_CLIENT_PARAM) == 32, "NET_CLIENT_PARAM layout");
#endif

#endif

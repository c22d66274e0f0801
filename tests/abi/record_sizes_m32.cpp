// Compiled with -m32 only: each header below asserts its records' sizes there.
#include "korvex/decoders/adec.h"
#include "korvex/decoders/vdec.h"
#include "korvex/decoders/video_picture.h"
#include "korvex/formats/stream_types.h"
#include "korvex/api/korvex.h"
#include "korvex/foundation/rundown.h"
#include "korvex/foundation/tp_create_param.h"
#include "korvex/playmode/play_types.h"
#include "korvex/render/convert_types.h"
#include "korvex/render/display_types.h"
#include "korvex/render/osd_types.h"
#include "korvex/render/sound_types.h"

static_assert(sizeof(void *) == 4, "this check must be compiled for a 32-bit target");

// A line-by-line model of the deblocking rules (both passes, both modes).
#pragma once

#include "tests/decoders/mpeg4/raw_picture.h"

namespace mpeg4_test {

// Filters the picture in place, as the decoder's output would show it.
void DeblockModel(RawPicture &picture, int qp);

}  // namespace mpeg4_test

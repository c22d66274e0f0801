// Each QV_PLAY2_ function but QV_PLAY2_ResetBuffer is exported a second time
// as K_PLAY2_<name>: a second name of the same entry.
#pragma once

#define KORVEX_TWIN(name) \
  extern "C" __attribute__((alias("QV_PLAY2_" #name))) decltype(QV_PLAY2_##name) K_PLAY2_##name;

// A second exported name of an entry: the linker's alias of the first name,
// so both are one function with one address.
#pragma once

#define KORVEX_SECOND_NAME(second, first) \
  extern "C" __attribute__((alias(#first))) decltype(first) second;

// A second exported name of an entry: the linker's alias of the first name,
// so both are one function with one address. A use is a declaration and ends
// with its own ';', as any other: a use without one would let source readers
// such as tags tools take the next definition for part of it.
#pragma once

#define KORVEX_SECOND_NAME(second, first) extern "C" __attribute__((alias(#first))) decltype(first) second

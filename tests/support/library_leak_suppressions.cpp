// Blocks that system libraries keep unreachable for the life of the process;
// they are not ours to free. These libraries are built without frame pointers,
// so a leak's recorded stack ends inside them and only the library's name can
// single it out.
// - libx265: a few small blocks of every encoder it opens (the fixture
//   writer's, tools/fixtures/es/elementary.cpp, whose list this one replaces).
// - fontconfig: a block it allocates while parsing its XML configuration.
// - libdbus: a block of its connection set-up, which SDL's audio start-up
//   goes through when a display is present.
// - glibc: the search path newlocale builds from LOCPATH and never frees;
//   the language-file tests make a locale the machine lacks in a folder of
//   their own and name it there. (GCC's runtime names the function
//   __argz_add_sep, Clang's argz_add_sep.)
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libx265.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:argz_add_sep\n";
}

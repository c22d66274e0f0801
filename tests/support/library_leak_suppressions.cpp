// Blocks that system libraries keep unreachable for the life of the process;
// they are not ours to free. Both libraries are built without frame pointers,
// so a leak's recorded stack ends inside them and only the library's name can
// single it out.
// - fontconfig: a block it allocates while parsing its XML configuration.
// - libdbus: a block of its connection set-up, which SDL's audio start-up
//   goes through when a display is present.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

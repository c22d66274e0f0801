// fontconfig keeps a block it allocates while parsing its XML configuration
// unreachable for the life of the process; that one is not ours to free.
// fontconfig is built without frame pointers, so the leak's recorded stack
// ends inside it and only the library's name can single it out.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// libx265 (the fixture encoder) keeps blocks from opening an encoder that it
// never frees; they are not ours to free. The library is built without frame
// pointers, so only its name can single the leak out.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libx265.so\n";
}

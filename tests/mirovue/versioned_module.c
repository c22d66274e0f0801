/* A stand-in device library for the about box: it exports its version. */
__attribute__((visibility("default"))) const unsigned short module_file_version[4] = {2, 7, 1, 9};

/* A library without a version for the about box. */
__attribute__((visibility("default"))) int unversioned_module_marker = 1;

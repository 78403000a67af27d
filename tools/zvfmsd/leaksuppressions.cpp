// fontconfig keeps what it allocated while parsing its configuration for the
// whole process (--catalogue system enumerates through it); LeakSanitizer
// would report that at exit in the sanitizer builds.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

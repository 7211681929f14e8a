// These tests draw through the system's OpenGL driver. Under
// AddressSanitizer its software rasteriser leaves a few hundred bytes of its
// own allocations behind at exit, made from code it generated at run time,
// so no suppression can name them: the leak check is off for this program.
// Every other AddressSanitizer check still applies.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

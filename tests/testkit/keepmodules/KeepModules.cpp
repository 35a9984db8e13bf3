// Preloaded into the tests that draw through OpenGL in sanitizer builds: every module stays mapped
// until the process ends, so the leak check at exit still sees what their globals point to.

extern "C" int dlclose(void* handle) {
    static_cast<void>(handle);
    return 0;
}

// A provider module that breaks as the logon user interface loads it, for dvxcheck's dry run:
// DllGetClassObject crashes (a write through a null pointer), or, with DVX_BROKEN_PROVIDER=hang
// in the environment, never returns. No Windows headers: it needs none.
#include <cstdlib>
#include <cstring>

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

extern "C" __declspec(dllexport) long __stdcall DllGetClassObject(const void*, const void*, void** out) {
    const char* mode = std::getenv("DVX_BROKEN_PROVIDER");
    if (mode && std::strcmp(mode, "hang") == 0)
        for (;;) Sleep(1000);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    if (out) *out = nullptr;
    return static_cast<long>(0x80004005u);
}

extern "C" __declspec(dllexport) long __stdcall DllCanUnloadNow() { return 0; }

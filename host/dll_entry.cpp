// The library's entry point: nothing to do at load or unload.
#ifdef _WIN32
#include <windows.h>

BOOL APIENTRY DllMain(HMODULE, DWORD, LPVOID) {
    return TRUE;
}
#endif

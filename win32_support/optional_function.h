// A function that older Windows versions lack, bound by name from a DLL the
// process has already loaded (never through the search path); null where the
// DLL or the function is absent.
#pragma once

#include <windows.h>

template <typename Function>
Function OptionalFunction(const wchar_t* loadedModule, const char* name)
{
    HMODULE module = GetModuleHandleW(loadedModule);
    FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

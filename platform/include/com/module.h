// Loaded modules and their string tables. A module's string table is its exported function
// "KwResourceString" (unsigned id -> NUL-terminated UTF-16 text or null), the stand-in for a
// resource section.
#pragma once

#include <string>

#include "com/types.h"

using HMODULE = void*;
using HINSTANCE = HMODULE;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

using KwResourceStringFunction = const char16_t* (*)(unsigned id);

// The module that holds addr (the caller's own library when addr is one of its symbols).
HMODULE KwModuleFromAddress(const void* addr);
// Full path of the module file into buf; returns the length, 0 on failure, and size when the path
// did not fit (buf then holds it cut to size-1 characters).
DWORD GetModuleFileNameW(HMODULE module, OLECHAR* buf, DWORD size);
std::string KwModuleFilePath(HMODULE module);
// Copies string id of the module's table into buf (cut to size-1); returns the length, 0 when the
// id has no message.
int LoadStringW(HMODULE module, UINT id, OLECHAR* buf, int size);
std::u16string KwLoadString(HMODULE module, UINT id);
BOOL DisableThreadLibraryCalls(HMODULE module);
BOOL FreeLibrary(HMODULE module);
// Loads a library by path; null on failure.
HMODULE KwLoadLibrary(const std::string& path);
void* KwGetProcAddress(HMODULE module, const char* name);

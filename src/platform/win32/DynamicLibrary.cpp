// SPDX-License-Identifier: MIT
// LoadLibraryA, GetProcAddress, FreeLibrary; GetModuleHandleExA pins a library that must stay and
// finds the module that holds an address.
#include "platform/DynamicLibrary.h"

#include <windows.h>

namespace platform {
namespace {

// Fetches the system's text for the code, strips the trailing CR, LF and spaces it ends with, then
// appends the code: code 2 gives "<text> (error 2)". If no text is found, only "(error 2)"
// remains.
std::string SystemMessage(DWORD error) {
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message + (message.empty() ? "" : " ") + "(error " + std::to_string(error) + ")";
}

} // namespace

DynamicLibrary::~DynamicLibrary() {
    Close();
}

// Unloads any earlier library first. With keepLoaded the module is also pinned, so it stays in the
// process even after Close calls FreeLibrary. error is written only on failure.
bool DynamicLibrary::Open(const std::string& path, bool keepLoaded, std::string& error) {
    Close();
    const HMODULE module = ::LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + ": " + SystemMessage(::GetLastError());
        return false;
    }
    if (keepLoaded) {
        HMODULE pinned = nullptr;
        ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned);
    }
    mHandle = module;
    return true;
}

// Gives null when no library is open, name is null, or the export is absent.
void* DynamicLibrary::Symbol(const char* name) const {
    if (mHandle == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(mHandle), name));
}

void DynamicLibrary::Close() {
    if (mHandle != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(mHandle));
        mHandle = nullptr;
    }
}

// A static query by path that leaves the module's reference count unchanged.
bool DynamicLibrary::IsLoaded(const std::string& path) {
    HMODULE module = nullptr;
    return ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) != 0;
}

// Finds the module holding the address without adding a reference. It gives an empty string for a
// null address, an address outside any module, or a path that fills the buffer (length at or past
// its size means cut off).
std::string DynamicLibrary::ModuleFileOf(const void* address) {
    HMODULE module = nullptr;
    if (address == nullptr || !::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                    static_cast<const char*>(address), &module)) {
        return {};
    }
    char file[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameA(module, file, sizeof file);
    return (length == 0 || length >= sizeof file) ? std::string() : std::string(file, length);
}

} // namespace platform

// SPDX-License-Identifier: MIT
#pragma once
// A shared library loaded at run time (dlopen on Linux, LoadLibrary on Windows) and the symbols
// it exports. Used for optional parts that must not be linked into the driver (the configuration
// dialog, which needs a GUI toolkit).
//
// Thread use: one owner; Open, Symbol and Close are not synchronised.

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Closes the library (see Open for keepLoaded).
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library at path with all its symbols resolved at once and kept private to it.
    // keepLoaded keeps its code in the process after Close (for libraries that register
    // process-wide state, such as a GUI toolkit). False, with the system's reason in error, when
    // it cannot be loaded; an open library is closed first.
    bool Open(const std::string& path, bool keepLoaded, std::string& error);
    bool IsOpen() const { return mHandle != nullptr; }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    void Close();

    // True when the library at path is loaded in this process (it is not loaded by asking).
    static bool IsLoaded(const std::string& path);

    // The file of the loaded module (program or shared library) that holds address; empty when
    // it cannot be told.
    static std::string ModuleFileOf(const void* address);

private:
    void* mHandle = nullptr;
};

} // namespace platform

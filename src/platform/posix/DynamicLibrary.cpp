// SPDX-License-Identifier: MIT
// dlopen, dlsym, dladdr.
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

DynamicLibrary::~DynamicLibrary() {
    Close();
}

bool DynamicLibrary::Open(const std::string& path, bool keepLoaded, std::string& error) {
    Close();
    // RTLD_NOW resolves every symbol at load, so a missing one makes Open fail here rather than at
    // first call; RTLD_LOCAL keeps its symbols from later loads.
    int flags = RTLD_NOW | RTLD_LOCAL;
    if (keepLoaded) {
        // RTLD_NODELETE keeps the library mapped after dlclose, so Close does not unload it.
        flags |= RTLD_NODELETE;
    }
    mHandle = dlopen(path.c_str(), flags);
    if (mHandle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return mHandle != nullptr && name != nullptr ? dlsym(mHandle, name) : nullptr;
}

void DynamicLibrary::Close() {
    if (mHandle != nullptr) {
        dlclose(mHandle);
        mHandle = nullptr;
    }
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only when the library is already loaded, never loading it; that
    // handle counts a reference, which dlclose drops.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

std::string DynamicLibrary::ModuleFileOf(const void* address) {
    Dl_info info{};
    // Empty when address lies in no loaded object.
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

} // namespace platform

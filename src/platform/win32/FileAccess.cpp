// SPDX-License-Identifier: MIT
// Whole-file reads and atomic replacement on Windows: the new contents go to a temporary file in
// the target's folder, are flushed (FlushFileBuffers), and the temporary file is moved over the
// target with MoveFileExA (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Names are in the
// ANSI code page, as for the private-profile functions.
#include "platform/FileAccess.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace platform::detail {
namespace {

std::atomic<bool> gFailBeforeRename{false};
std::atomic<unsigned> gTempCounter{0};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        return ".";
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

ReadResult ReadWholeFile(const std::string& fileName, std::string& contents) {
    contents.clear();
    const DWORD attributes = ::GetFileAttributesA(fileName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ReadResult::kMissing
                                                                                : ReadResult::kFailed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ReadResult::kFailed;
    }
    const HANDLE file =
        ::CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return ReadResult::kFailed;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            contents.clear();
            ::CloseHandle(file);
            return ReadResult::kFailed;
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, got);
    }
    ::CloseHandle(file);
    return ReadResult::kRead;
}

bool ReplaceFileAtomically(const std::string& fileName, const std::string& contents) {
    if (fileName.empty()) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesA(fileName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false; // a folder in its place, or a read-only file: leave it alone
    }
    std::string tempName;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        tempName = FolderOf(fileName) + "\\.camdrv-tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                   std::to_string(gTempCounter++);
        file = ::CreateFileA(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            return false; // folder missing or not writable
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    const char* data = contents.data();
    size_t left = contents.size();
    while (ok && left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        ok = ::WriteFile(file, data, chunk, &written, nullptr) != 0;
        data += written;
        left -= written;
    }
    ok = ok && ::FlushFileBuffers(file) != 0;
    ok = (::CloseHandle(file) != 0) && ok;
    ok = ok && !gFailBeforeRename.load();
    ok = ok && ::MoveFileExA(tempName.c_str(), fileName.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileA(tempName.c_str());
        return false;
    }
    return true;
}

void SetReplaceFailsBeforeRenameForTest(bool fail) {
    gFailBeforeRename.store(fail);
}

} // namespace platform::detail

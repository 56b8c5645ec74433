// SPDX-License-Identifier: MIT
// Whole-file reads and atomic replacement on Windows: the new contents go to a temporary file in
// the target's folder, are flushed (FlushFileBuffers), and the temporary file is moved over the
// target with MoveFileExA (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Names are in the
// ANSI code page, as for the private-profile functions.
//
// FileLock: LockFileEx on fileName + ".lock", opened with every sharing mode so that the holder can
// delete it while others have it open. A waiter that gets the lock checks that the name still
// leads to the file it locked (a deleted lock file lives on until its last handle closes, and
// cannot be opened meanwhile); otherwise it closes it and starts again.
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

// Two handles of the same file (volume and file index).
bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return ::GetFileInformationByHandle(a, &first) != 0 && ::GetFileInformationByHandle(b, &second) != 0 &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// True when the lock file stays under its name, i.e. it is ours to use.
bool NameLeadsTo(const std::string& name, HANDLE file) {
    const HANDLE named =
        ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = SameFile(named, file);
    ::CloseHandle(named);
    return same;
}

HANDLE OpenLockFile(const std::string& name) {
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShare, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A read-only lock file left behind: locking needs no write access.
        file = ::CreateFileA(name.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return file;
}

// After a failed open: true when a file stands under the name (a deleted lock file whose last
// handle is still open, or one being created), so that trying again can succeed.
bool LockFileInTheWay(const std::string& name) {
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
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

FileLock::FileLock(const std::string& fileName, unsigned timeoutMs) {
    if (fileName.empty()) {
        return;
    }
    const std::string lockName = fileName + ".lock";
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    DWORD pauseMs = 0;
    for (;;) {
        const HANDLE file = OpenLockFile(lockName);
        if (file != INVALID_HANDLE_VALUE) {
            if (::GetFileType(file) != FILE_TYPE_DISK) {
                ::CloseHandle(file);
                return;
            }
            OVERLAPPED whole{};
            if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                             &whole) != 0) {
                if (NameLeadsTo(lockName, file)) {
                    mHandle = file;
                    mLocked = true;
                    mLockName = lockName;
                    return;
                }
                OVERLAPPED again{};
                ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &again);
            } else if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) {
                ::CloseHandle(file);
                return; // no locks on this file system: go on without
            }
            ::CloseHandle(file);
        } else if (!LockFileInTheWay(lockName)) {
            return; // no lock file can be made here: no write can succeed either
        }
        if (::GetTickCount64() >= deadline) {
            mTimedOut = true;
            return;
        }
        ::Sleep(pauseMs);
        pauseMs = pauseMs == 0 ? 1 : (pauseMs * 2 > 5 ? 5 : pauseMs * 2);
    }
}

FileLock::~FileLock() {
    if (mLocked) {
        // Deleted while still held (the name goes when the last handle closes), so that no folder
        // keeps a lock file beside the INI file.
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        if (::SetFileInformationByHandle(mHandle, FileDispositionInfo, &remove, sizeof remove) == 0) {
            ::DeleteFileA(mLockName.c_str());
        }
        OVERLAPPED whole{};
        ::UnlockFileEx(mHandle, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(mHandle);
    }
}

void SetReplaceFailsBeforeRenameForTest(bool fail) {
    gFailBeforeRename.store(fail);
}

} // namespace platform::detail

// SPDX-License-Identifier: MIT
#pragma once
// Internal to the platform library: whole-file reads and atomic whole-file replacement, the
// OS-bound part of the profile files (posix/FileAccess.cpp, win32/FileAccess.cpp).

#include <functional>
#include <string>

namespace platform::detail {

enum class ReadResult {
    kRead,    // contents holds the file
    kMissing, // no such file (or folder): it reads as empty
    kFailed,  // something else is there (a directory, a device) or it cannot be read
};
// Reads a regular file completely (contents is empty unless kRead).
ReadResult ReadWholeFile(const std::string& fileName, std::string& contents);

// Replaces (or creates) fileName with contents so that readers and a crash see either the old or
// the new file, never a mix: a temporary file in the same folder is written and flushed to disk,
// then renamed over fileName. A symbolic link is followed (its target is replaced); the new file
// keeps the old one's permissions. False when the file cannot be written (a directory in its
// place, a read-only file, a missing or unwritable folder); fileName is then unchanged and no
// temporary file is left.
bool ReplaceFileAtomically(const std::string& fileName, const std::string& contents);

// An exclusive advisory lock that orders the read-modify-replace of one file between threads and
// processes: a lock file beside the (symbolic link's target) file, fileName + ".lock", created
// for the time the lock is held and removed before it is let go (a locker that finds the name
// pointing at another file than the one it locked tries again). Every process that writes the
// file through this library takes it; a lock held by a process that ends is released by the
// system (its lock file then stays and is simply used by the next locker). Waits at most
// timeoutMs. The lock is flock on POSIX systems and LockFileEx on Windows (where a symbolic link
// is not resolved: the lock file is fileName + ".lock").
class FileLock {
public:
    FileLock(const std::string& fileName, unsigned timeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Held. False also when no lock file could be made (a missing or read-only folder, where no
    // write can succeed either); TimedOut tells the two apart.
    bool Locked() const { return mLocked; }
    // Another holder kept the lock for the whole time-out.
    bool TimedOut() const { return mTimedOut; }

private:
#if defined(_WIN32)
    void* mHandle = nullptr; // the lock file's HANDLE
#else
    int mFd = -1;
#endif
    bool mLocked = false;
    bool mTimedOut = false;
    std::string mLockName;
};

// Runs write (a key-by-key write through the system's own profile calls) with the locks
// UpdateProfileFile holds: this process's profile write mutex and fileName's FileLock, with the
// same time-out. False, without running write, when another writer held the lock for the whole
// time-out; otherwise write's result. (Where no lock file can be made, write runs and meets the
// same obstacle.) Defined in ProfileFile.cpp.
bool WriteUnderProfileLock(const std::string& fileName, const std::function<bool()>& write);

// Test seam: when set, ReplaceFileAtomically fails just before the rename, after the temporary
// file has been written, as if the rename had failed.
void SetReplaceFailsBeforeRenameForTest(bool fail);

} // namespace platform::detail

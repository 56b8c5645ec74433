// SPDX-License-Identifier: MIT
#include "globals/Globals.h"

#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using Logger_1_3::Logger;

namespace {

// The source number that every log line written from this file carries.
constexpr int kDriverSource = Logger_1_3::kDriverSource;
// The element count given to Logger::Init when Instance creates the object.
constexpr int kLogElementCount = 500;
// The buffer size handed to ReadProfileString for one setting value.
constexpr size_t kSettingBuffer = 128;

// Set once by Instance and never reset, because the object is never deleted.
Globals* gInstance = nullptr;

// The module's static initialiser: Globals and the logger thread exist from library load on.
[[maybe_unused]] Globals& gCreatedAtLoad = Globals::Instance();

// The text read as a decimal integer from its start, as atoi does: optional blanks and sign, then
// digits; 0 when it does not begin with a number. Out-of-range values are clamped.
int32_t LeadingInteger(const std::string& text) {
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than 32 bits, strtol can return values outside int32_t, and they are
    // clamped here; for example "5000000000" gives INT32_MAX.
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

} // namespace

Globals& Globals::Instance() {
    // The first call, made by the load-time initialiser above, creates the object, and every later
    // call returns that same object.
    if (gInstance != nullptr) {
        return *gInstance;
    }
    // With nothrow new, a failed allocation reaches the runtime_error below instead of escaping as
    // bad_alloc.
    auto* globals = new (std::nothrow) Globals();
    if (globals == nullptr) {
        throw std::runtime_error("Globals allocation failed");
    }
    // The logger is started with the new object before the object is published in gInstance.
    Logger::Init(globals, kLogElementCount);
    gInstance = globals;
    return *globals;
}

Globals::~Globals() {
    Logger::PrintNow(3, "~Globals");
}

int32_t Globals::GetLogLevel() {
    return logLevel.load(std::memory_order_relaxed);
}

int32_t Globals::GetDebugViewLevel() {
    return debugViewLevel.load(std::memory_order_relaxed);
}

bool Globals::UseStandardOutput() {
    return false;
}

void Globals::Output(const char* line) {
    // The procedure is loaded once, so a host clearing it between the test and the call cannot
    // make this call through null.
    if (const DebugMsgProc proc = debugMsgProc.load(); proc != nullptr) {
        proc(line);
    }
}

bool Globals::SetSystemPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // The name is appended with one separator as given: a path ending in one gets a doubled one.
    std::string systemPath(path);
    // The strings are built before the lock is taken, so the lock is held only for the two
    // assignments; for example "/opt/cam" gives "/opt/cam/Orvandel.ini" when the separator is '/'.
    std::string defaultIniFile = systemPath + platform::kPathSeparator + kIniFileName;
    std::lock_guard<std::mutex> lock(mFilesMutex);
    mFiles.systemPath = std::move(systemPath);
    mFiles.defaultIniFile = std::move(defaultIniFile);
    return true;
}

Globals::IniFiles Globals::GetIniFiles() const {
    std::lock_guard<std::mutex> lock(mFilesMutex);
    return mFiles;
}

void Globals::SetIniFiles(IniFiles files) {
    std::lock_guard<std::mutex> lock(mFilesMutex);
    mFiles = std::move(files);
}

std::string Globals::SystemPath() const {
    std::lock_guard<std::mutex> lock(mFilesMutex);
    return mFiles.systemPath;
}

std::string Globals::DefaultIniFile() const {
    std::lock_guard<std::mutex> lock(mFilesMutex);
    return mFiles.defaultIniFile;
}

std::string Globals::ActiveIniFile() const {
    std::lock_guard<std::mutex> lock(mFilesMutex);
    return mFiles.activeIniFile;
}

void Globals::ReadSettings() {
    // The level is 1 while the file is read. The fallback text "1" keeps it at 1 when the key is
    // missing, text that does not start with a number gives 0, and "2 # note" gives 2.
    debugViewLevel = 1;
    const std::string text =
        platform::ReadProfileString(DefaultIniFile(), "General", "logDebugView", "1", kSettingBuffer);
    debugViewLevel = LeadingInteger(text);
}

std::string Globals::GetIniFile() const {
    std::lock_guard<std::mutex> lock(mFilesMutex);
    // For example, with activeIniFile "/opt/cam/alt.ini" that name is returned; after
    // SetIniFile_(nullptr) empties it, the default file is returned.
    return mFiles.activeIniFile.empty() ? mFiles.defaultIniFile : mFiles.activeIniFile;
}

bool Globals::SetIniFile_(const char* name) {
    static constexpr const char* kFunction = "Globals::SetIniFile_";
    // Null, empty or "DefaultIniFile" in any letter case all select the default, by emptying
    // activeIniFile.
    if (name == nullptr || *name == '\0' || platform::EqualsNoCase(name, "DefaultIniFile")) {
        std::string defaultIniFile;
        {
            std::lock_guard<std::mutex> lock(mFilesMutex);
            mFiles.activeIniFile.clear();
            defaultIniFile = mFiles.defaultIniFile;
        }
        LOG_INFO1(kDriverSource, kFunction, "setting ini file to default: ", defaultIniFile);
        return true;
    }
    const std::filesystem::path path(name);
    // A name ending in a separator, such as "conf/", has no file name and is refused.
    if (!path.has_filename()) {
        LOG_ERR(kDriverSource, kFunction,
                "leaving ini file setting unchanged, since supplied ini file did not have filename: ", name);
        return false;
    }
    if (path.is_absolute()) {
        {
            std::lock_guard<std::mutex> lock(mFilesMutex);
            // An absolute name is stored exactly as given, without normalisation.
            mFiles.activeIniFile = name;
        }
        LOG_INFO1(kDriverSource, kFunction, "setting alternative ini file to : ", name);
        return true;
    }
    // Relative names (also a rooted one without drive, or a drive without root, on Windows) are
    // taken below the system path.
    std::string activeIniFile;
    {
        std::lock_guard<std::mutex> lock(mFilesMutex);
        // relative_path drops any root name and root directory. For example, system path
        // "/opt/cam" and "sub/a.ini" give "/opt/cam/sub/a.ini". The copy lets the log line be
        // written after the lock is released.
        mFiles.activeIniFile = mFiles.systemPath + platform::kPathSeparator + path.relative_path().string();
        activeIniFile = mFiles.activeIniFile;
    }
    LOG_INFO1(kDriverSource, kFunction, "setting alternative ini file to : ", activeIniFile);
    return true;
}

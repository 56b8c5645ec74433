// SPDX-License-Identifier: MIT
#pragma once
// Driver-wide state: initialize count, log thresholds, the host's debug-message procedure, the
// system path, the default and active INI file, and the flag that keeps the SDK alive at shutdown.
// Created by a static initialiser at library load (which starts the logger) and never destroyed.
//
// Thread use: the thresholds and flags are atomics written by the host's calls and read by the
// logger on any thread; a stale threshold only changes which lines are delivered. The file names
// are guarded by a mutex and handed out as copies, so every operation is safe from any thread.

#include "camdrv/driver_api.h"
#include "logger/Logger.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Parameter_1_12 {
class AllParametersList;
}

class Globals : public Logger_1_3::DebugInterface {
public:
    static Globals& Instance();

    ~Globals() override;
    int32_t GetLogLevel() override;
    int32_t GetDebugViewLevel() override;
    bool UseStandardOutput() override;
    void Output(const char* line) override;

    // Nothing happens for null or empty; otherwise systemPath := path and
    // defaultIniFile := path + separator + "Orvandel.ini". Answers whether the path was taken.
    bool SetSystemPath(const char* path);
    // Reads "logDebugView" of section "General" of the default INI file into debugViewLevel.
    void ReadSettings();
    // activeIniFile when set, else defaultIniFile.
    std::string GetIniFile() const;
    bool SetIniFile_(const char* name);
    void ApplyGeneralParameters(Parameter_1_12::AllParametersList& list);

    std::atomic<bool> inhibitSdkTerminate{false};
    std::atomic<int32_t> refCount{0};
    std::atomic<int32_t> logLevel{1};
    std::atomic<int32_t> debugViewLevel{1};
    std::atomic<DebugMsgProc> debugMsgProc{nullptr};
    // The three file names, read and written under one lock: the host may set the system path or
    // select a file while cameras open (also on the reopen thread). Readers get copies.
    struct IniFiles {
        std::string systemPath;     // the folder given by the host
        std::string defaultIniFile; // systemPath + separator + "Orvandel.ini"
        std::string activeIniFile;  // the selected file; empty means the default one
    };
    IniFiles GetIniFiles() const;
    // Replaces all three at once (tests restore a saved state with it).
    void SetIniFiles(IniFiles files);
    std::string SystemPath() const;
    std::string DefaultIniFile() const;
    std::string ActiveIniFile() const;

    static constexpr const char* kIniFileName = "Orvandel.ini";
    // The driver's version, as the version line of initialize and the "Version" setting show it: the
    // project's version (CMakeLists.txt).
    static constexpr const char* kDriverVersion = CAMDRV_DRIVER_VERSION;

private:
    Globals() = default;

    mutable std::mutex mFilesMutex;
    IniFiles mFiles;
};

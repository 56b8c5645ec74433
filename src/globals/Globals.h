// SPDX-License-Identifier: MIT
#pragma once
// Driver-wide state: initialize count, log thresholds, the host's debug-message procedure, the
// system path, the default and active INI file, and the flag that keeps the SDK alive at shutdown.
// Created by a static initialiser at library load (which starts the logger) and never destroyed.
//
// Thread use: the fields are plain values written by the host's calls and read by the logger on
// any thread; a torn or stale threshold only changes which lines are delivered.

#include "camdrv/driver_api.h"
#include "logger/Logger.h"

#include <atomic>
#include <cstdint>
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
    bool InitAll();
    void DestroyAll();
    void ApplyGeneralParameters(Parameter_1_12::AllParametersList& list);

    std::atomic<bool> inhibitPylonTerminate{false};
    std::atomic<int32_t> refCount{0};
    std::atomic<int32_t> logLevel{1};
    std::atomic<int32_t> debugViewLevel{1};
    std::atomic<DebugMsgProc> debugMsgProc{nullptr};
    std::string defaultIniFile;
    std::string activeIniFile;
    std::string systemPath;

    static constexpr const char* kIniFileName = "Orvandel.ini";
    // The driver's version, as the version line of initialize and the "Version" setting show it.
    static constexpr const char* kDriverVersion = "2.7.5.63";

private:
    Globals() = default;
};

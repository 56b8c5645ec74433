// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the parameter tests: a camera stand-in and a scratch folder.

#include "globals/Globals.h"
#include "logger/Logger.h"
#include "parameters/ParameterOwner.h"
#include "support/LogRecorder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace paramtest {

class FakeCamera : public Parameter_1_12::ParameterOwner {
public:
    FakeCamera(std::string name, int port) : mName(std::move(name)), mPort(port) {}
    std::string OwnerName() const override { return mName; }
    int OwnerPort() const override { return mPort; }
    bool WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>&) override { return false; }
    int OwnerLogSource() const override { return mPort; }

    std::string mName;
    int mPort;
};

using testsupport::LogRecorder;

// A fresh folder for one test, removed at the end, with the parameter fixtures at hand.
class ScratchFolder : public testsupport::TempFolder {
public:
    ScratchFolder() : TempFolder("params") {}
    // Copies a fixture from the test data folder.
    std::string Fixture(const std::string& name) const {
        const std::string target = File(name);
        std::filesystem::copy_file(std::filesystem::path(CAMDRV_TEST_DATA_DIR) / "parameters" / name, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }
};

inline std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteAll(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's lines without their line ends.
inline std::vector<std::string> ReadLines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(file));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace paramtest

// SPDX-License-Identifier: MIT
// camsim-export: writes simulated camera models as GenICam devices, a description file
// (<name>.xml) and the register image of a fresh camera (<name>.regs) for each.
//
//   camsim-export [--out FOLDER] [MODEL_FILE...]
//
// Without model files it writes every built-in model; <name> is "sim-" and the model name in lower
// case ("sim-qx-1300gm"). A model file is read in the simulator's model format (its includes name
// files beside it or built-in ones).
#include "camsim/CamSim.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FileStem(const std::string& modelName) {
    std::string out = "sim-";
    for (char c : modelName) {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::filesystem::path folder = ".";
        std::vector<std::string> files;
        for (int k = 1; k < argc; ++k) {
            const std::string arg = argv[k];
            if (arg == "--out" && k + 1 < argc) {
                folder = argv[++k];
            } else if (arg == "--help" || arg == "-h" || (!arg.empty() && arg[0] == '-')) {
                std::cerr << "usage: camsim-export [--out FOLDER] [MODEL_FILE...]\n";
                return arg == "--help" || arg == "-h" ? 0 : 2;
            } else {
                files.push_back(arg);
            }
        }
        std::vector<camsim::CameraModel> models;
        if (files.empty()) {
            models = camsim::BuiltInModels();
        }
        for (const auto& file : files) {
            const std::filesystem::path path(file);
            std::map<std::string, std::string> texts;
            const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                const auto ext = entry.path().extension();
                if (entry.is_regular_file() && (ext == ".model" || ext == ".part")) {
                    texts[entry.path().filename().string()] = ReadText(entry.path());
                }
            }
            texts[path.filename().string()] = ReadText(path);
            models.push_back(camsim::ReadModel(path.filename().string(), texts));
        }
        for (const auto& model : models) {
            const camsim::DeviceDescription description = camsim::ExportDescription(model);
            const std::string stem = FileStem(model.modelName);
            WriteText(folder / (stem + ".xml"), description.xml);
            WriteText(folder / (stem + ".regs"), description.registers);
            std::cout << (folder / (stem + ".xml")).string() << "\n" << (folder / (stem + ".regs")).string() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "camsim-export: " << e.what() << "\n";
        return 1;
    }
}

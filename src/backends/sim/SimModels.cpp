// SPDX-License-Identifier: MIT
// The model builder, and the models of description files: the built-in ones (models/) and others.
#include "camsim/CamSim.h"

#include "backends/sim/ModelReader.h"

#include <algorithm>
#include <stdexcept>

namespace camsim {

using sdk::AccessMode;

namespace {

// Entries numbered 0, 1, 2... in order.
std::vector<EntryDef> Numbered(const std::vector<std::string>& symbols) {
    // Each symbol's value is its position in the list, so {"Off", "On"} gives Off = 0 and On = 1,
    // and every entry is created with the same third field set to true.
    std::vector<EntryDef> entries;
    for (size_t k = 0; k < symbols.size(); ++k) {
        entries.push_back({symbols[k], static_cast<int64_t>(k), true});
    }
    return entries;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ModelBuilder

ModelBuilder::ModelBuilder(std::string modelName, std::string deviceClass, std::string vendorName) {
    // The model starts with no features and no rules; the three strings only name it.
    mModel.modelName = std::move(modelName);
    mModel.deviceClass = std::move(deviceClass);
    mModel.vendorName = std::move(vendorName);
}

// Starts from a copy of an existing model, so a variant can be made with Remove, Feature or Add
// without touching the base.
ModelBuilder::ModelBuilder(CameraModel base) : mModel(std::move(base)) {}

ModelBuilder& ModelBuilder::Add(FeatureDef feature) {
    // Features are appended in call order and names are not checked here; a second feature with
    // the same name makes the SimNodeMap built from this model throw "defined twice".
    mModel.features.push_back(std::move(feature));
    return *this;
}

ModelBuilder& ModelBuilder::Category(const std::string& name, const std::string& parent) {
    // Categories are always read-only; an empty parent later places the category under the node
    // map's Root.
    return Add({.kind = FeatureKind::Category, .name = name, .category = parent, .access = AccessMode::RO});
}

ModelBuilder& ModelBuilder::Integer(const std::string& name, int64_t value, int64_t min, int64_t max,
                                    int64_t inc, const std::string& parent) {
    // No range check is made here: the node map treats an increment below 1 as 1 and reports
    // max(min, max) as the maximum.
    return Add({.kind = FeatureKind::Integer,
                .name = name,
                .category = parent,
                .intValue = value,
                .intMin = min,
                .intMax = max,
                .intInc = inc});
}

ModelBuilder& ModelBuilder::Float(const std::string& name, double value, double min, double max,
                                  const std::string& parent) {
    return Add({.kind = FeatureKind::Float,
                .name = name,
                .category = parent,
                .floatValue = value,
                .floatMin = min,
                .floatMax = max});
}

ModelBuilder& ModelBuilder::Boolean(const std::string& name, bool value, const std::string& parent) {
    return Add({.kind = FeatureKind::Boolean, .name = name, .category = parent, .boolValue = value});
}

ModelBuilder& ModelBuilder::String(const std::string& name, const std::string& value,
                                   const std::string& parent) {
    return Add({.kind = FeatureKind::String, .name = name, .category = parent, .stringValue = value});
}

ModelBuilder& ModelBuilder::Register(const std::string& name, int64_t address, std::vector<uint8_t> bytes,
                                     const std::string& parent) {
    // The size of bytes fixes the register's length, and every later write to the node must give
    // exactly that many bytes.
    return Add({.kind = FeatureKind::Register,
                .name = name,
                .category = parent,
                .address = address,
                .bytes = std::move(bytes)});
}

ModelBuilder& ModelBuilder::Enumeration(const std::string& name, const std::vector<std::string>& entries,
                                        const std::string& value, const std::string& parent) {
    return Add({.kind = FeatureKind::Enumeration,
                .name = name,
                .category = parent,
                .entries = Numbered(entries),
                .enumValue = value.empty() && !entries.empty() ? entries.front() : value});
}

ModelBuilder& ModelBuilder::Command(const std::string& name, const std::string& parent) {
    // Commands are write-only, so reading one through the node map throws an access error.
    return Add({.kind = FeatureKind::Command, .name = name, .category = parent, .access = AccessMode::WO});
}

ModelBuilder& ModelBuilder::Rule(RuleDef rule) {
    // Rules are kept in call order and handed to ModelRules when a node map is built.
    mModel.rules.push_back(std::move(rule));
    return *this;
}

ModelBuilder& ModelBuilder::Remove(const std::string& name) {
    auto& f = mModel.features;
    // Erases every feature with this name and every rule whose target it is; features that still
    // name it as category or selector make the node map's construction throw.
    f.erase(std::remove_if(f.begin(), f.end(), [&](const FeatureDef& d) { return d.name == name; }), f.end());
    auto& r = mModel.rules;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const RuleDef& d) { return d.target == name; }), r.end());
    return *this;
}

// The reference is to the feature just added and is invalidated by the next Add, since push_back
// may reallocate the vector.
FeatureDef& ModelBuilder::Last() {
    if (mModel.features.empty()) {
        throw std::out_of_range("ModelBuilder::Last: no feature yet");
    }
    return mModel.features.back();
}

FeatureDef& ModelBuilder::Feature(const std::string& name) {
    // Returns the first feature of that name; the reference is invalidated by a later Add in the
    // same way as Last.
    for (auto& f : mModel.features) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::out_of_range("ModelBuilder::Feature: no feature " + name);
}

CameraModel ModelBuilder::Build() const {
    // Returns a copy, so the builder can go on being changed and built again.
    return mModel;
}

// ---------------------------------------------------------------------------------------------
// Models from description files

namespace {

std::optional<std::string_view> BuiltInFile(const std::string& name) {
    // Exact name lookup among the embedded files; it also serves as the resolver that lets a model
    // file pull in the other files it refers to.
    for (const auto& file : detail::BuiltInModelFiles()) {
        if (file.name == name) {
            return file.text;
        }
    }
    return std::nullopt;
}

bool IsModelFile(std::string_view name) {
    constexpr std::string_view kSuffix = ".model";
    // The name must be strictly longer than the suffix, so a file named just ".model" is not read
    // as a model.
    return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// Read once, at first use.
const std::vector<CameraModel>& BuiltIns() {
    // A function-local static is initialised once even under concurrent first calls; if
    // ReadModelFile throws, the exception propagates and the next call tries again.
    static const std::vector<CameraModel> models = [] {
        std::vector<CameraModel> read;
        for (const auto& file : detail::BuiltInModelFiles()) {
            // Files without the suffix are not read as models here but stay reachable through
            // BuiltInFile for models that include them.
            if (IsModelFile(file.name)) {
                read.push_back(detail::ReadModelFile(std::string(file.name), BuiltInFile));
            }
        }
        return read;
    }();
    return models;
}

CameraModel BuiltIn(const std::string& modelName) {
    for (const auto& model : BuiltIns()) {
        if (model.modelName == modelName) {
            return model;
        }
    }
    // A missing built-in model is treated as a programming error, not a runtime condition.
    throw std::logic_error("no built-in model " + modelName);
}

} // namespace

CameraModel ReadModel(const std::string& fileName, const std::map<std::string, std::string>& files) {
    return detail::ReadModelFile(fileName, [&](const std::string& name) -> std::optional<std::string_view> {
        const auto it = files.find(name);
        // The caller's files come first, so a file given in the map hides a built-in file of the
        // same name.
        return it != files.end() ? std::optional<std::string_view>(it->second) : BuiltInFile(name);
    });
}

std::vector<CameraModel> BuiltInModels() {
    return BuiltIns();
}

// These fixed names must exist among the built-in model files, or BuiltIn throws logic_error.
CameraModel GigEMonoModel() {
    return BuiltIn("QX-1300GM");
}

CameraModel GigEColorModel() {
    return BuiltIn("QX-1300GC");
}

CameraModel UsbColorModel() {
    return BuiltIn("QX-1920UC");
}

} // namespace camsim

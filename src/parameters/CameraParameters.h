// SPDX-License-Identifier: MIT
#pragma once
// A camera's parameter list: the driver-wide parameters (section "General", always the first
// entries), then the camera's features. It stores them in a parameter INI file and reads them
// back:
//
//   [Port.0.<port>]            "$Camera" = the camera's name, then every camera parameter
//   [General]                  every driver-wide parameter
//   [<camera name>]            read when the file has no section for the port (never written)
//
// Values are each parameter's display text. A port section is taken for any camera whose name
// matches the stored "$Camera" up to the "(" that opens the serial number.
//
// Ownership: the owner (the camera) outlives the list. Thread use: no lock; the camera orders
// calls (open sequence, property calls, dialog).

#include "parameters/AllParametersList.h"
#include "parameters/ParameterOwner.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ProfileDocument;
}

namespace sdk {
class ICategory;
class IEnumEntry;
class IBoolean;
class IEnumeration;
class IFloat;
class IInteger;
class INode;
class INodeMap;
class IString;
} // namespace sdk

namespace Parameter_1_12 {

// Passes of writing to the camera before giving up.
inline constexpr int kApplyPasses = 5;

class CameraParameters : public AllParametersList {
public:
    // Makes the driver-wide parameters with their defaults. owner may be null (a list without a
    // camera: no name, port -1, no node map).
    explicit CameraParameters(ParameterOwner* owner);

    // Writes the values to the owner's node map (at most kApplyPasses passes) and reads them
    // back; true when the camera holds every value. Without an open camera nothing can be
    // written and the answer is false.
    bool ApplyParameters() override;
    // Reads every camera value back from the owner's node map; nothing without an open camera.
    void UpdateParameters() override;
    // RestoreFromFile(file, owner's port); a null file is an empty name.
    bool Restore(const char* file) override;
    // SaveToFile(file, owner's port); a null file is an empty name.
    bool Save(const char* file) override;
    // The driver's active INI file when one is selected, else the default one.
    std::string GetIniFileName() override;

    // Writes "$Camera" and every stored camera parameter into "Port.0." + port and every stored
    // driver-wide parameter into "General", replacing the file in one step. False (with an error
    // line) for a negative port, or when the file could not be read or written; an existing file
    // is then left as it was.
    bool SaveToFile(const std::string& file, int port);
    // ReadGeneralParameters, then ReadCameraParameters. False (with an error line) for a negative
    // port; true otherwise, whether or not a section was found.
    bool RestoreFromFile(const std::string& file, int port);
    // Reads the driver-wide (isGeneral) or the camera values from the file when it has a section
    // for this camera (FindCameraSection); a missing key keeps the value. Always true.
    bool Do_ReadParameters(const std::string& file, int port, bool isGeneral);
    // Do_ReadParameters(file, port, true), then hands the list to Globals::ApplyGeneralParameters.
    bool ReadGeneralParameters(const std::string& file, int port);
    // Do_ReadParameters(file, port, false).
    bool ReadCameraParameters(const std::string& file, int port);

    // Whether the file has a section of that name (any letter case), however many sections come
    // before it.
    bool SectionExists(const std::string& file, const std::string& name) const;
    // "Port.0." + port when that section exists and its "$Camera" names this camera's model (the
    // name up to its "(", any letter case); else, when no port section exists, the camera's name
    // when a section of that name exists; else empty.
    std::string FindCameraSection(const std::string& file, int port) const;

    ParameterOwner* Owner() const { return mCamera; }

    // ---- Building from the camera's feature tree (CameraParametersBuild.cpp) ----
    // Walks the categories of the node map's "Root" category depth first and adds one parameter
    // per implemented feature of a supported kind (features governed by a selector: one per
    // readable selector entry, named entry + "_" + feature). True when at least one top-level
    // category produced a parameter.
    bool CreateFromRoot(sdk::INodeMap& nodeMap);
    // True when the category produced at least one parameter. Ignored categories produce none.
    bool CreateFromCategory(sdk::ICategory* category);
    // Adds a parameter per feature; selectorName and selectorEntry are given (not null) only for
    // the features selected by one entry of a selector. True when at least one was added.
    bool CreateFromFeatures(const std::string& categoryName, const std::vector<sdk::INode*>& features,
                            const char* selectorName, sdk::IEnumEntry* selectorEntry);
    // The new parameter for one node (not yet in the list; the caller owns it), or null.
    Param* CreateParamFromNode(const char* categoryName, sdk::INode* node, const char* selectorName,
                               sdk::IEnumEntry* selectorEntry);
    // ReadOnly unless the node is WO or RW; NotReadable unless it is RO or RW.
    static void SetAccessFlags(Param& param, const sdk::INode& node);
    // Adds to sectionStatus one collapse-state parameter (section + "_CollapseStatus") per
    // visible section of this list that it does not hold yet.
    void CreateDefaultSectionsStatus(CameraParameters& sectionStatus);

    // ---- Writing to and reading from the camera (CameraParametersApply.cpp) ----
    // Writes every camera parameter that differs from the camera, in passes until a pass writes
    // nothing (true) or maxPasses passes all wrote something (false). maxPasses <= 0: true.
    bool ApplyParameters_(sdk::INodeMap& nodeMap, int maxPasses);
    // Writes one parameter when the camera's value differs; *written tells whether it did.
    // Answers false when the camera refused the value: its feature is missing, not writable or
    // readable, its selector could not be set, or the write failed. A parameter without a camera
    // feature (no node name) and a value the camera already holds answer true.
    bool ApplyParameter(sdk::INodeMap& nodeMap, Param* param, bool* written);
    // Reads the camera parameters back. mode 0: all; 1: only the chunk-data parameters.
    void UpdateParameters_(sdk::INodeMap& nodeMap, int mode);
    void UpdateParameter(sdk::INodeMap& nodeMap, Param* param);
    // Copies value, bounds and access flags from the node into the parameter.
    void SetValue(Param* param, sdk::INode& node);
    // For a selector-bound parameter ("SelectorName", "SelectorValue"): puts the camera's
    // selector of the node on the parameter's entry. Throws what the camera throws.
    void SelectEntryOnCamera(sdk::INode& node, const Param* param);

    // The write of one value to one node: the constructor compares and writes.
    class ObjSetter {
    public:
        ObjSetter(sdk::INode& node, const Param* param, bool* written, int logSource);
    };

    // The pause taken while level-3 logging is on (milliseconds); the platform's sleep unless
    // replaced (tests record instead of sleeping).
    using PauseFunction = void (*)(uint32_t milliseconds);
    static PauseFunction sPause;

    // Name tables of the tree walk (compared ignoring letter case).
    static const std::vector<std::string> kIgnoredCategories;
    static const std::vector<std::string> kIgnoredFeatures;
    static const std::vector<std::string> kVolatileFeatures;
    static const std::vector<std::string> kIPAddressFeatures;

    // Checks the integer, unsigned and float parameters that the camera may write against their
    // range and increment, in list order. False at the first fault, with message naming the
    // section, the parameter and the fault; true (message untouched) when there is none.
    bool Validate(std::string& message) const;

    // The last value read from the camera for ChunkModeActive. Written by the host's thread when the
    // camera opens, read by the delivery thread of the camera for every image.
    std::atomic<bool> mChunkModeActive{false};

private:
    // One node to make a parameter of: its category, the node, its name, the parameter's name
    // (selector entry + "_" + name for selected features), whether it is readable and whether it
    // is a selector, and the source of the log lines.
    struct NodeToMake {
        const char* category;
        sdk::INode& node;
        const std::string& name;
        const std::string& pname;
        bool readable;
        bool isSelector;
        int source;
    };
    // The parameter for the node's kind, or null (logged) for a kind that makes none: an entry, a
    // command, a category (built in turn) or a selector enumeration (expanded in turn).
    std::unique_ptr<Param> MakeParam(const NodeToMake& make);
    // One maker per node kind; each reads the node's value, range and unit only when readable.
    // An integer is an IP address (by name or representation), skipped when it is a selector, or an
    // integer (hex for hex and MAC representations).
    static std::unique_ptr<Param> MakeIntegerParam(const NodeToMake& make, sdk::IInteger& integer);
    static std::unique_ptr<Param> MakeBooleanParam(const NodeToMake& make, sdk::IBoolean& boolean);
    static std::unique_ptr<Param> MakeFloatParam(const NodeToMake& make, sdk::IFloat& floating);
    static std::unique_ptr<Param> MakeStringParam(const NodeToMake& make, sdk::IString& string);
    // A register becomes a string parameter holding its bytes as text.
    static std::unique_ptr<Param> MakeRegisterParam(const NodeToMake& make);
    static std::unique_ptr<Param> MakeEnumParam(const NodeToMake& make, sdk::IEnumeration& enumeration);
    void CreateGeneralParameters();
    // One parameter per readable entry of a selector enumeration, for the features it selects.
    void ExpandSelector(const char* categoryName, sdk::INode& node, sdk::IEnumeration& selector,
                        const std::string& pname);
    // Whether the node map has the GigE action-command features.
    static bool HasGigEActionFeatures(sdk::INodeMap& nodeMap);
    // A GigE camera's action feature `name`, with ActionSelector set to 1; null for other cameras.
    static sdk::IInteger* SelectActionFeature(sdk::INodeMap& nodeMap, const std::string& name);
    int LogSource() const;
    std::string CameraName() const;
    static bool SectionExists(const platform::ProfileDocument& document, const std::string& name);
    std::string FindCameraSection(const platform::ProfileDocument& document, const std::string& file,
                                  int port) const;

    ParameterOwner* mCamera = nullptr;
};

} // namespace Parameter_1_12

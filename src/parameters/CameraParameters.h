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

#include <string>

namespace platform {
class ProfileDocument;
}

namespace Parameter_1_12 {

// The driver's version text, also shown as the parameter "Version".
inline constexpr const char* kDriverVersion = "2.7.5.63";

class CameraParameters : public AllParametersList {
public:
    // Makes the driver-wide parameters with their defaults. owner may be null (a list without a
    // camera: no name, port -1, no node map).
    explicit CameraParameters(ParameterOwner* owner);

    // Writes the values to the camera's node map and reads them back. Without an open camera
    // nothing can be written and the answer is false.
    bool ApplyParameters() override;
    // Reads the values back from the camera's node map; nothing without an open camera.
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

    // Whether the file has a section of that name (any letter case) within the first 2056 bytes
    // of its section-name list.
    bool SectionExists(const std::string& file, const std::string& name) const;
    // "Port.0." + port when that section exists and its "$Camera" names this camera's model (the
    // name up to its "(", any letter case); else, when no port section exists, the camera's name
    // when a section of that name exists; else empty.
    std::string FindCameraSection(const std::string& file, int port) const;

    ParameterOwner* Owner() const { return mCamera; }

    // The last value read from the camera for ChunkModeActive.
    bool mChunkModeActive = false;

private:
    void CreateGeneralParameters();
    int LogSource() const;
    std::string CameraName() const;
    static bool SectionExists(const platform::ProfileDocument& document, const std::string& name);
    std::string FindCameraSection(const platform::ProfileDocument& document, const std::string& file,
                                  int port) const;

    ParameterOwner* mCamera = nullptr;
};

} // namespace Parameter_1_12

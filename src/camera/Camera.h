// SPDX-License-Identifier: MIT
#pragma once
// One camera found at enumeration: its device description, its SDK instant camera (attached to the
// device when the camera is opened), its parameters, image buffers, event handler and delivery
// thread. The camera list owns every Camera.
//
// Lifecycle: created (no port) -> bound to a port by VeltarisOpen -> open (DoOpen) <-> closed
// (Close) -> destroyed with the camera list. The SDK device may stay attached while closed.
//
// Thread use: the host's threads call VeltarisOpen, Close, Grab and the property operations; the
// reopen thread calls ReOpen; the SDK's event thread calls Close(true) on device removal; the
// delivery thread calls DeliverImage. mOpenMutex serialises the open sequence, the
// body of Close and every use of the SDK camera's node map (which a close frees). The flags are
// atomics read without the lock.

#include "camdrv/driver_api.h"
#include "camera/ActionCommandArguments.h"
#include "imaging/ImageQueueThread.h"
#include "imaging/ImagingCamera.h"
#include "imaging/ImgBuffers.h"
#include "parameters/CameraParameters.h"
#include "parameters/ParameterOwner.h"
#include "sdk/Sdk.h"
#include "supervision/CameraEventHandler.h"
#include "supervision/SupervisedCamera.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class Globals;

// What a camera needs of the list that owns it, handed over when the camera is made.
struct CameraServices {
    // Held around every completion callback of the driver. Shared: a delivery thread holds its own
    // reference for the whole callback, so the mutex outlives the list when a callback never returns.
    std::shared_ptr<std::mutex> callbackMutex = std::make_shared<std::mutex>();
    // The transport layer of action commands; null when there is none.
    sdk::IGigETransportLayer* gigeTransportLayer = nullptr;
    // The thread that reopens lost cameras; null for a camera outside a camera list. Shared: it
    // lives as long as the cameras that may register with it.
    std::shared_ptr<CameraReopenThread> reopenThread;
};

// The four texts that identify one device, copied from the SDK's device information.
struct DeviceDescription {
    std::string friendlyName; // the camera's name everywhere in the driver
    std::string fullName;
    std::string serialNumber;
    std::string deviceClass; // sdk::kDeviceClassGigE or sdk::kDeviceClassUsb

    static DeviceDescription FromDeviceInfo(const sdk::DeviceInfo& info);
};

class Camera : public Parameter_1_12::ParameterOwner, public SupervisedCamera, public ImagingCamera {
public:
    // Makes the camera for a GigE or USB device with an unattached instant camera. Answers null
    // (after an error line) for any other device class.
    static std::unique_ptr<Camera> CreateCamera(const DeviceDescription& description,
                                                CameraServices services = {});

    // Takes ownership of the instant camera; throws std::invalid_argument "Camera ctor received
    // null pointer" when it is null.
    Camera(const DeviceDescription& description, std::unique_ptr<sdk::IInstantCamera> sdkCamera,
           CameraServices services = {});
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // ---- Device lifecycle ----------------------------------------------------------------------
    // Host thread. Binds the camera to port, starts its delivery thread and opens it unless it is
    // open. imageSize receives width and height (0 x 0 on failure); wasLost whether the reopen
    // thread counts the camera among the lost ones. False when the open failed (logged).
    bool VeltarisOpen(int port, int32_t* imageSize, bool& wasLost);
    // Host or reopen thread (reopen true: quieter log). Takes mOpenMutex; true when open
    // afterwards. False for an unbound port or a failed step, after a close; nothing propagates.
    bool DoOpen(bool reopen);
    // Any thread (the SDK's on device removal). Takes mOpenMutex unless this thread runs the open
    // sequence; stops grabbing and closes the SDK camera, errors logged. destroyDevice also
    // destroys the SDK device.
    void Close(bool destroyDevice) override;
    // Reopen thread. True when already open or the quiet open succeeded; false (nothing thrown) when
    // unbound, configuring or the device is not enumerated.
    bool ReOpen() override;
    // Inside the open sequence (mOpenMutex held). Attaches the SDK device of this serial number;
    // false when it is not enumerated or does not attach (logged unless quiet). SDK errors propagate.
    bool DoAttachDevice(bool quiet);
    // Open sequence, close or destructor. Detaches and destroys the SDK device when one is
    // attached; SDK errors propagate.
    void DoDestroyDevice() override;

    // Any thread, no lock. Pixel size 24; throws std::runtime_error "Camera::IsColor called before
    // mPixelSize initialization" unless the pixel size is 8 or 24.
    bool IsColor() const override;
    // Host threads and the open sequence, no lock (the parameter list is the host's). Integer value
    // of the parameter "Width" / "Height"; 0 when the list has none.
    int GetWidth();
    int GetHeight();
    // As GetWidth. The pixel type named by the text of the parameter "PixelFormat"; Undefined when
    // missing.
    sdk::PixelType GetPixelType();
    // As GetWidth. "Width", "Height", "PixelFormat" and "UseBGR" of the parameter list (see
    // ImageSettings); never throws for missing parameters.
    ImageSettings GetImageSettings() override;

    // ---- Acquisition ---------------------------------------------------------------------------
    // Host thread, no lock. Starts a single grab (and fires the software trigger when it is set);
    // always true: ignored (logged) while the configuration dialog is open. SDK errors propagate.
    bool Grab();
    // Host thread, no lock. Starts the SDK grab (continuous or one image) unless the device is
    // gone, closed or already grabbing (logged). SDK errors propagate.
    void StartGrabbing();
    // Any thread, no lock. Stops the SDK grab; SDK errors propagate.
    void StopGrabbing();
    // Host thread, no lock. Switches continuous grabbing on or off; ignored (logged) while the
    // configuration dialog is open. SDK errors propagate.
    void SetContinuousGrab(bool on);
    // Host thread, no lock. Executes the software trigger when the SDK camera is open; errors are
    // logged, nothing propagates.
    void SoftwareTrigger();
    // Open sequence. Sets IsSoftwareTrigger from the trigger features (FrameStart, then
    // AcquisitionStart); false after a logged error, nothing propagates.
    void CheckForSoftwareTrigger(sdk::INodeMap& nodeMap);
    // No lock; while the delivery thread does not run (a caller that takes delivery over).
    // Retrieves (time-out 0) and converts the next result as the delivery thread does, and
    // refreshes the chunk parameters from it; neither counts the image nor calls the host back.
    // False when not grabbing, no result waits or it is not an image to show. SDK errors propagate.
    bool RetrieveImage();
    // Delivery thread, once per image retrieved, converted and counted: refreshes the chunk
    // parameters from result when chunk mode is active, releases result (its buffer goes back to
    // the SDK), then InvokeCB. What those throw propagates.
    void DeliverImage(sdk::GrabResultPtr& result) override;
    // Delivery thread. Makes the image just converted the one the host's row reads see (the image
    // buffers' Publish), then calls the host's completion callback with (0, port) under the camera
    // list's callback mutex; logs when none is set.
    void InvokeCB();
    // Host thread, any time (atomic). Null removes the callback.
    void SetCompleteCallback(CompleteCallback callback);

    // ---- Properties and special commands (CameraProperties.cpp) ---------------------------------
    // Host thread. They share the parameter list with the delivery thread's chunk updates, without
    // a lock. A null or unknown name answers false without a line of its own; SDK errors of the
    // parameter writes, the device reset and the flush request propagate to the caller.

    // Reads a statistic ("PixelSize", "FrameCount", "MemoryUsed"...) or the parameter behind name
    // (aliases resolved, "gamma" scaled by 1000). entryText receives an enumeration's entry name.
    bool GetProperty(const char* name, Parameter_1_12::ParamValue& value,
                     Parameter_1_12::ParamValue& entryText);
    // Runs a special command ("continuous", "Reset", "FeatureSave", "Flush", "ImportIni", "save"...)
    // or writes the parameter behind name and then the camera feature (when the camera is open).
    // byText selects an enumeration entry by the value's text instead of its number. False for an
    // unknown name and when the open camera refuses the value (the parameter then shows the
    // camera's value again).
    bool SetProperty(const char* name, const Parameter_1_12::ParamValue& value, bool byText);
    // Bounds of a boolean (0, 1), integer or float parameter (integer views, low 32 bits).
    bool GetRange(const char* name, int32_t& min, int32_t& max);
    // Saves the camera's features to, or loads them from, systemPath + "//" + fileName, pausing
    // grabbing meanwhile. False (and an exception line) when that fails; grabbing then stays off.
    bool SetProperty_FeatureSave(const std::string& fileName, bool save);
    // The feature name behind a host name ("Exposure" -> "ExposureTimeAbs"); name itself when no
    // alias applies. The result lives as long as name or the process.
    const char* ResolvePropertyName(const char* name) const;
    // The parameter file that "load" and "save" use for the value text: the active file for ""
    // or "ActiveIniFile", the default one for "DefaultIniFile", an absolute path as it is, and any
    // other text below the system path.
    static std::string ChooseIniFile(const std::string& text);

    // ---- Action commands (CameraActionCommand.cpp) -----------------------------------------------
    // Host thread. Issues the command through the camera list's GigE transport layer (whatever
    // this camera's transport) and appends one line per failed answer to reply. True when at
    // least one camera executed it; false (and a log line) on any failure, nothing thrown.
    bool ExecuteActionCommand(const ActionCommandArguments& arguments, std::string& reply);

    // ---- Configuration ---------------------------------------------------------------------------
    // Host thread. Stops grabbing and runs the modal configuration dialog on a copy of the
    // parameter list (parent: the host's native window handle, may be null). OK saves the copy to
    // the active INI file for this port and answers true; any other ending writes the camera's own
    // list back to the camera and restarts continuous grabbing that was running. False (with an
    // ERR line) when the dialog cannot be shown; grabbing then stays stopped. Grab requests, mode
    // changes and reopening are refused while it runs. Throws what the SDK and the parameter
    // operations throw (the configuring mark is cleared on every exit).
    bool Configure(void* parent);

    // Runs the dialog: end code 1 (OK), 2 (Cancel), or -1 with the reason in error.
    using DialogRunner = int (*)(const char* title, Parameter_1_12::AllParametersList* list, void* parent,
                                 bool trace, std::string& error);
    // The dialog library's runner unless replaced (tests drive the dialog themselves).
    static DialogRunner sRunDialog;

    // ---- State: any thread, no lock (atomics, or fixed after construction) ---------------------
    const std::string& GetName() const override { return mDeviceDescription.friendlyName; }
    const std::string& GetSerialNumber() const override { return mDeviceDescription.serialNumber; }
    const DeviceDescription& GetDeviceDescription() const { return mDeviceDescription; }
    sdk::Transport GetTransport() const { return mSdkCamera->GetTransport(); }
    // "gigE", "Usb" or "?", as the enumeration lines name the transport.
    const char* GetTransportName() const;
    int GetPort() const override { return mPort.load(); }
    bool IsOpen() const override { return mOpen.load(); }
    bool IsConfiguring() const { return mConfiguring.load(); }
    void SetConfiguring(bool configuring) { mConfiguring.store(configuring); }
    bool IsContinuous() const { return mContinuous.load(); }
    bool IsSoftwareTrigger() const { return mSoftwareTrigger.load(); }
    int32_t GetPixelSize() const { return mPixelSize.load(); }
    // The block ID of the image converted last and the count of images delivered, as the image
    // buffers and the delivery thread keep them.
    int64_t GetCurrentFrame() const { return mImgBuffers.GetCurrentFrame(); }
    void SetCurrentFrame(int64_t blockId) { mImgBuffers.SetCurrentFrame(blockId); }
    uint64_t GetFrameCount() const { return mQueueThread.GetFrameCount(); }
    void IncrementFrameCount() { mQueueThread.CountFrame(); }

    // The camera's parts, alive as long as the camera; each states its own thread use.
    sdk::IInstantCamera& GetSdkCamera() override { return *mSdkCamera; }
    Parameter_1_12::CameraParameters& GetParameters() override { return mParameters; }
    Parameter_1_12::CameraParameters& GetSectionStatus() { return mSectionStatus; }
    ImgBuffers& GetImgBuffers() { return mImgBuffers; }
    ImageQueueThread& GetQueueThread() { return mQueueThread; }
    // Any thread. The camera list's reopen thread; throws std::runtime_error "CameraList instance
    // not ready yet" for a camera made without one.
    CameraReopenThread& GetReopenThread() override;

    // Any thread, no wait. Asks the delivery thread to end, so that the camera list can stop all
    // of them at once before it deletes the cameras.
    void RequestQueueThreadStop() { mQueueThread.RequestStop(); }
    // Stops the delivery thread and waits for it (bounded). False when it did not end and was
    // abandoned: it may still be inside a host callback, so the camera must not be destroyed.
    bool StopQueueThread() { return mQueueThread.Destroy(); }

    // ---- Parameter_1_12::ParameterOwner ----------------------------------------------------------
    std::string OwnerName() const override { return GetName(); }
    int OwnerPort() const override { return GetPort(); }
    // Any thread. Runs use with the SDK camera's node map while no close or open of this camera can
    // run (under mOpenMutex; at once on a thread that holds it already): the map goes with the open
    // device, so it is looked up here and used only inside use. False, without calling use, while
    // the SDK camera is not open. What use throws propagates.
    bool WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>& use) override;
    int OwnerLogSource() const override { return GetPort(); }

    // Any thread, pure. The pixel size (8 or 24) of a PixelFormat entry for a GigE or a USB camera.
    static int32_t PixelSizeFor(sdk::Transport transport, const std::string& pixelFormat);

private:
    // Marks the calling thread as the holder of mOpenMutex while it lives.
    class OpenOwnerMark {
    public:
        explicit OpenOwnerMark(std::atomic<std::thread::id>& owner) : mOwner(owner) {
            mOwner.store(std::this_thread::get_id());
        }
        ~OpenOwnerMark() { mOwner.store(std::thread::id()); }
        OpenOwnerMark(const OpenOwnerMark&) = delete;
        OpenOwnerMark& operator=(const OpenOwnerMark&) = delete;

    private:
        std::atomic<std::thread::id>& mOwner;
    };

    // Runs f with mOpenMutex held (at once when this thread holds it already) and answers its
    // result: no close can free the SDK camera's node map meanwhile.
    template <class F> auto UnderOpenLock(F&& f) {
        if (mOpenOwner.load() == std::this_thread::get_id()) {
            return f();
        }
        std::lock_guard<std::mutex> lock(mOpenMutex);
        const OpenOwnerMark owner(mOpenOwner);
        return f();
    }
    // The open sequence after the checks, with mOpenMutex held; throws what its steps throw.
    bool DoOpenLocked(bool reopen);
    // The body of Close with mOpenMutex held by the caller.
    void CloseLocked(bool destroyDevice);
    // Enumerates the devices of this camera's device class and serial number into devices.
    int EnumerateOwnDevice(sdk::DeviceInfoList& devices) const;
    // The integer value of a parameter of the list, or 0 when there is none.
    int64_t ParameterInt(const char* name);
    // Sets the pixel size from the SDK camera's own PixelFormat.
    void SetPixelSizeFromCamera(sdk::INodeMap& nodeMap);
    // When chunk mode is active: the chunk parameters take the values of result's chunk data.
    void UpdateChunkParameters(sdk::IGrabResult& result);

    std::unique_ptr<sdk::IInstantCamera> mSdkCamera; // never null
    sdk::IInstantCamera* mGigECamera = nullptr;        // the same object when it is a GigE camera
    sdk::IInstantCamera* mUsbCamera = nullptr;         // the same object when it is a USB camera
    // Port and name come before the members built with this camera: those log with them (the
    // buffers even from their destructor), so they must outlive them.
    std::atomic<int32_t> mPort{-1}; // host port 0..19; -1 until bound
    DeviceDescription mDeviceDescription;
    CameraEventHandler mEventHandler;
    ImgBuffers mImgBuffers;
    Parameter_1_12::CameraParameters mParameters;
    Parameter_1_12::CameraParameters mSectionStatus;
    std::atomic<CompleteCallback> mCompleteCallback{nullptr};
    Globals* mGlobals = nullptr;
    const CameraServices mServices;
    std::atomic<bool> mContinuous{false};
    std::atomic<bool> mSoftwareTrigger{false};
    std::atomic<bool> mOpen{false};
    std::atomic<bool> mConfiguring{false};
    std::mutex mOpenMutex;
    // The thread that holds mOpenMutex (a failing open closes without taking it again).
    std::atomic<std::thread::id> mOpenOwner{};
    ImageQueueThread mQueueThread; // converts into mImgBuffers, made before it
    std::atomic<int32_t> mPixelSize{0};
};

// SPDX-License-Identifier: MIT
// What the driver relies on of an SDK back end, the same on every one: enumeration by class and
// serial number, open and close, node access errors, grabbing into the driver's buffers, the
// buffer count, and a device that is lost and comes back. The back ends instantiate the suite
// (SimBackEnd.cpp, AravisBackEnd.cpp).
#include "sdk/contract/BackEnd.h"

#include "sdk/SdkError.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace sdkcontract {

// A back end that reports a skip reason is skipped before Start, and mStarted stays false so
// TearDown does not call Stop on it. mStarted is set before Start is called, so a Start that fails
// still gets Stop to remove what it made.
void SdkContractTest::SetUp() {
    mBackEnd = GetParam().make();
    const std::string reason = mBackEnd->SkipReason();
    if (!reason.empty()) {
        GTEST_SKIP() << reason;
    }
    mStarted = true;
    ASSERT_TRUE(mBackEnd->Start()) << "the camera did not come up";
}

// TearDown runs after a skip as well; mStarted is what keeps Stop off a back end that never
// started.
void SdkContractTest::TearDown() {
    if (mStarted) {
        mBackEnd->Stop();
    }
}

// Both fields must match. Tests copy this one-entry filter and change a single field to show that
// each field narrows the search on its own.
sdk::DeviceInfoList SdkContractTest::CameraFilter() const {
    sdk::DeviceInfoList filter(1);
    filter[0].deviceClass = sdk::kDeviceClassGigE;
    filter[0].serialNumber = mBackEnd->Serial();
    return filter;
}

// Exactly one match is required. Zero or several both record a non-fatal failure and return
// nullptr, so callers assert on the pointer. The instant camera is made for the class that
// enumeration reported, not the class in the filter. An unknown class gives nullptr, and then no
// device is created.
std::unique_ptr<sdk::IInstantCamera> SdkContractTest::Attach() {
    sdk::ISystem& system = mBackEnd->System();
    sdk::DeviceInfoList devices;
    if (system.EnumerateDevices(devices, CameraFilter()) != 1) {
        ADD_FAILURE() << "the camera is not found";
        return nullptr;
    }
    auto camera = system.CreateInstantCamera(devices.front().deviceClass);
    if (camera != nullptr) {
        camera->Attach(system.CreateDevice(devices.front()));
    }
    return camera;
}

// Open is called only on a non-null camera; a null one is passed on for the caller's assertion.
std::unique_ptr<sdk::IInstantCamera> SdkContractTest::OpenCamera() {
    auto camera = Attach();
    if (camera != nullptr) {
        camera->Open();
    }
    return camera;
}

namespace {

// Bound for both the wait object and RetrieveResult.
constexpr uint32_t kImageWait = 10000; // ms: a bound for images that must come

// Hands out blocks it owns and checks what comes back.
class Factory : public sdk::IBufferFactory {
public:
    // Frees blocks the SDK never gave back, so a failing test does not leak them. Live() has
    // already counted them by then.
    ~Factory() override {
        for (auto& [block, context] : mLive) {
            delete[] static_cast<uint8_t*>(block);
        }
    }
    // Contexts are 1, 2, 3… from the pre-increment and are never 0, which the grab test relies on.
    // mAllocated counts every allocation ever made, not the live ones. The mutex guards mLive and
    // the counters against concurrent queries.
    void AllocateBuffer(size_t size, void** buffer, intptr_t& context) override {
        std::lock_guard lock(mMutex);
        auto* block = new uint8_t[size];
        *buffer = block;
        context = ++mAllocated;
        mLive[block] = {context, size};
    }
    // An unknown pointer or a context that does not match counts as a mismatch and leaves any
    // block alive. A second free of the same block is therefore a mismatch, not a second delete.
    void FreeBuffer(void* buffer, intptr_t context) override {
        std::lock_guard lock(mMutex);
        auto it = mLive.find(buffer);
        if (it == mLive.end() || it->second.first != context) {
            ++mMismatches;
            return;
        }
        delete[] static_cast<uint8_t*>(buffer);
        mLive.erase(it);
    }
    void DestroyBufferFactory() override {}

    // Is [data, data + size) inside a block the SDK holds?
    bool Holds(const void* data, size_t size) {
        std::lock_guard lock(mMutex);
        for (auto& [block, entry] : mLive) {
            const auto* start = static_cast<const uint8_t*>(block);
            if (data >= start && static_cast<const uint8_t*>(data) + size <= start + entry.second) {
                return true;
            }
        }
        return false;
    }
    size_t Live() {
        std::lock_guard lock(mMutex);
        return mLive.size();
    }
    size_t Allocated() {
        std::lock_guard lock(mMutex);
        return static_cast<size_t>(mAllocated);
    }
    size_t Mismatches() {
        std::lock_guard lock(mMutex);
        return mMismatches;
    }

private:
    std::mutex mMutex;
    // Maps a block address to its context and its size in bytes.
    std::map<void*, std::pair<intptr_t, size_t>> mLive;
    // Kept as intptr_t because the count itself is handed out as the context.
    intptr_t mAllocated = 0;
    size_t mMismatches = 0;
};

// Counts removal reports and stores the thread of the latest one, for comparison with the test's
// own thread.
class RemovalRecorder : public sdk::IConfigurationEventHandler {
public:
    void OnCameraDeviceRemoved(sdk::IInstantCamera& /*camera*/) override {
        std::lock_guard lock(mMutex);
        ++mReports;
        mThread = std::this_thread::get_id();
        mChanged.notify_all();
    }
    // Waits for the report (a GigE camera's loss shows when its heartbeat times out).
    bool Wait() {
        std::unique_lock lock(mMutex);
        // The predicate is checked first, so a report that arrived before Wait is seen at once.
        // Returns false only after 30 s with no report.
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mReports > 0; });
    }
    std::thread::id Thread() {
        std::lock_guard lock(mMutex);
        return mThread;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mReports = 0;
    // Holds a default id, meaning no thread, until the first report.
    std::thread::id mThread;
};

// The SDK error class an operation throws: "none", or the class's name.
template <typename Operation>
std::string ErrorOf(Operation operation) {
    // The first matching handler wins, so the named SDK classes are tried before GenericException.
    // Other std exceptions are named through typeid, whose text depends on the implementation.
    // Anything not derived from std::exception propagates.
    try {
        operation();
    } catch (const sdk::AccessException&) {
        return "AccessException";
    } catch (const sdk::OutOfRangeException&) {
        return "OutOfRangeException";
    } catch (const sdk::InvalidArgumentException&) {
        return "InvalidArgumentException";
    } catch (const sdk::LogicalErrorException&) {
        return "LogicalErrorException";
    } catch (const sdk::GenericException&) {
        return "GenericException";
    } catch (const std::exception& e) {
        return std::string("not an SDK error: ") + typeid(e).name();
    }
    return "none";
}

} // namespace

// The filter picks class and serial number; the list is replaced, never appended to.
TEST_P(SdkContractTest, EnumerationFindsTheCameraByClassAndSerialNumberOnly) {
    // The list starts with three entries, so a size of 1 afterwards shows that it was replaced.
    sdk::ISystem& system = mBackEnd->System();
    sdk::DeviceInfoList devices(3);
    ASSERT_EQ(system.EnumerateDevices(devices, CameraFilter()), 1);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].serialNumber, mBackEnd->Serial());
    EXPECT_EQ(devices[0].deviceClass, sdk::kDeviceClassGigE);
    EXPECT_NE(devices[0].friendlyName, "");
    EXPECT_NE(devices[0].fullName, "");

    sdk::DeviceInfoList otherSerial = CameraFilter();
    otherSerial[0].serialNumber = "NOSUCHSERIAL";
    // The list is emptied even when nothing matches.
    EXPECT_EQ(system.EnumerateDevices(devices, otherSerial), 0);
    EXPECT_TRUE(devices.empty());
    sdk::DeviceInfoList otherClass = CameraFilter();
    otherClass[0].deviceClass = sdk::kDeviceClassUsb;
    EXPECT_EQ(system.EnumerateDevices(devices, otherClass), 0);
    // An unknown class gives nullptr rather than an exception.
    EXPECT_EQ(system.CreateInstantCamera("NoSuchClass"), nullptr);
}

TEST_P(SdkContractTest, CameraOpensClosesAndOpensAgain) {
    auto camera = Attach();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->IsDeviceAttached());
    EXPECT_FALSE(camera->IsOpen());
    // Re-evaluated on each call; the cast drops the returned reference.
    const auto nodeMapError = [&] { return ErrorOf([&] { static_cast<void>(camera->GetNodeMap()); }); };
    EXPECT_EQ(nodeMapError(), "LogicalErrorException") << "a node map before Open";
    // Two rounds show that Close leaves the camera able to open again.
    for (int round = 0; round < 2; ++round) {
        camera->Open();
        EXPECT_TRUE(camera->IsOpen());
        EXPECT_EQ(camera->GetDeviceInfo().serialNumber, mBackEnd->Serial());
        EXPECT_NE(camera->GetNodeMap().GetNode("Width"), nullptr);
        camera->Close();
        EXPECT_FALSE(camera->IsOpen());
        EXPECT_EQ(nodeMapError(), "LogicalErrorException") << "after Close";
    }
    // Detaches the device, after which Open has nothing to open.
    camera->DestroyDevice();
    EXPECT_FALSE(camera->IsDeviceAttached());
    EXPECT_EQ(ErrorOf([&] { camera->Open(); }), "LogicalErrorException") << "Open without a device";
}

// A refused write throws the error class of its cause and leaves the value as it was.
TEST_P(SdkContractTest, RefusedNodeWritesThrowByCauseAndChangeNothing) {
    auto camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    sdk::INodeMap& nodes = camera->GetNodeMap();
    EXPECT_EQ(nodes.GetNode("NoSuchFeature"), nullptr);
    sdk::INode* width = nodes.GetNode("Width");
    ASSERT_NE(width, nullptr);
    ASSERT_NE(width->AsInteger(), nullptr);
    const std::string before = width->ToString();
    // One increment above the maximum is on the step grid but out of range; for example, max 4096
    // with inc 4 gives "4100", which tests the range and not the step.
    const std::string tooWide = std::to_string(width->AsInteger()->GetMax() + width->AsInteger()->GetInc());
    struct Case {
        const char* feature;
        std::string text;
        const char* error;
    };
    // Unparsable text, out of range, an unknown enumeration entry and a read-only feature each map
    // to their own class.
    const Case cases[] = {
        {"Width", "wide", "InvalidArgumentException"},
        {"Width", tooWide, "OutOfRangeException"},
        {"PixelFormat", "NoSuchFormat", "InvalidArgumentException"},
        {"DeviceVendorName", "Someone", "AccessException"},
    };
    for (const Case& c : cases) {
        sdk::INode* node = nodes.GetNode(c.feature);
        ASSERT_NE(node, nullptr) << c.feature;
        EXPECT_EQ(ErrorOf([&] { node->FromString(c.text); }), c.error) << c.feature << " = " << c.text;
    }
    // Checked after every case, including the out-of-range write.
    EXPECT_EQ(width->ToString(), before);
    camera->Close();
}

// A limited grab: its images in order, each in a buffer of the driver's factory, then it stops by
// itself and every buffer goes back.
TEST_P(SdkContractTest, LimitedGrabDeliversItsImagesInOrderInTheFactorysBuffers) {
    auto camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    Factory factory;
    // With Cleanup::None the factory stays owned by the test.
    camera->SetBufferFactory(&factory, sdk::Cleanup::None);
    // One buffer per image of the limited grab.
    camera->SetMaxNumBuffer(3);
    const int64_t width = camera->GetNodeMap().GetNode("Width")->AsInteger()->GetValue();
    const int64_t height = camera->GetNodeMap().GetNode("Height")->AsInteger()->GetValue();
    camera->StartGrabbing(3, sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    EXPECT_TRUE(camera->IsGrabbing());
    sdk::GrabResultPtr result;
    uint64_t lastBlock = 0;
    for (uint64_t image = 1; image <= 3; ++image) {
        // The wait object signals first, so RetrieveResult with timeout 0 must find the result
        // already queued.
        ASSERT_TRUE(camera->GetGrabResultWaitObject().Wait(kImageWait)) << "image " << image;
        ASSERT_TRUE(camera->RetrieveResult(0, result, sdk::TimeoutHandling::Return));
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(result->GrabSucceeded()) << result->GetErrorDescription();
        // Image numbers count from 1, one per delivered image.
        EXPECT_EQ(result->GetImageNumber(), image);
        // Block IDs only need to increase; they may skip values.
        EXPECT_GT(result->GetBlockID(), lastBlock);
        lastBlock = result->GetBlockID();
        EXPECT_EQ(result->GetPixelType(), sdk::PixelType::Mono8);
        EXPECT_EQ(result->GetWidth(), static_cast<uint32_t>(width));
        EXPECT_EQ(result->GetHeight(), static_cast<uint32_t>(height));
        // Mono8 is one byte per pixel; for example, 64 × 48 gives 3072 bytes.
        EXPECT_EQ(result->GetPayloadSize(), static_cast<size_t>(width * height));
        EXPECT_NE(result->GetBufferContext(), 0);
        EXPECT_TRUE(factory.Holds(result->GetBuffer(), result->GetPayloadSize())) << "the image was copied";
    }
    // Checked after the third image has been retrieved.
    EXPECT_FALSE(camera->IsGrabbing()) << "a limited grab stops by itself";
    EXPECT_EQ(ErrorOf([&] { camera->StartGrabbing(0); }), "OutOfRangeException") << "a grab of no images";
    // Releasing the last result returns its buffer.
    result.reset();
    // With nothing queued, RetrieveResult returns false and leaves the pointer null.
    EXPECT_FALSE(camera->RetrieveResult(0, result, sdk::TimeoutHandling::Return));
    EXPECT_EQ(result, nullptr);
    // Every buffer has gone back once no result holds one.
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.Mismatches(), 0u);
    camera->Close();
}

// The buffer count is what grabbing allocates; 0 is refused and keeps the count; a result held
// past StopGrabbing keeps its buffer until it is let go.
TEST_P(SdkContractTest, BufferCountSetsTheAllocationsAndZeroIsRefused) {
    auto camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    Factory factory;
    camera->SetBufferFactory(&factory, sdk::Cleanup::None);
    camera->SetMaxNumBuffer(4);
    EXPECT_EQ(camera->GetMaxNumBuffer(), 4u);
    // The refused count must not replace the previous 4.
    EXPECT_EQ(ErrorOf([&] { camera->SetMaxNumBuffer(0); }), "OutOfRangeException");
    EXPECT_EQ(camera->GetMaxNumBuffer(), 4u);

    // An unlimited grab, so the count of 4 decides how many buffers are allocated.
    camera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    EXPECT_EQ(ErrorOf([&] { camera->StartGrabbing(); }), "LogicalErrorException") << "while grabbing";
    sdk::GrabResultPtr held;
    ASSERT_TRUE(camera->RetrieveResult(kImageWait, held, sdk::TimeoutHandling::Return));
    // All four are allocated by the time the first result arrives.
    EXPECT_EQ(factory.Allocated(), 4u);
    camera->StopGrabbing();
    EXPECT_FALSE(camera->IsGrabbing());
    // After StopGrabbing the held result keeps exactly its own buffer, and the other three are
    // freed.
    EXPECT_EQ(factory.Live(), 1u) << "the held result's buffer was freed, or others were kept";
    held.reset();
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.Mismatches(), 0u);
    camera->Close();
}

// A device lost while grabbing is reported on a thread of the back end; after close every buffer
// is back, and the camera comes back on a fresh device once it is present again.
TEST_P(SdkContractTest, LostDeviceIsReportedAndComesBackOnAFreshDevice) {
    auto camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    Factory factory;
    RemovalRecorder removal;
    camera->SetBufferFactory(&factory, sdk::Cleanup::None);
    camera->RegisterConfiguration(&removal, sdk::RegistrationMode::Append, sdk::Cleanup::None);
    camera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(camera->RetrieveResult(kImageWait, result, sdk::TimeoutHandling::Return));
    // Dropped so that no result holds a buffer while the device is lost.
    result.reset();

    mBackEnd->Unplug();
    // Waits up to 30 s for the heartbeat timeout to report the loss.
    ASSERT_TRUE(removal.Wait());
    EXPECT_NE(removal.Thread(), std::this_thread::get_id());
    EXPECT_TRUE(camera->IsCameraDeviceRemoved());
    // StopGrabbing and Close still work on a lost device and must return every buffer.
    camera->StopGrabbing();
    camera->Close();
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.Mismatches(), 0u);
    // The lost device is dropped, but the same instant camera object is reused.
    camera->DestroyDevice();

    ASSERT_TRUE(mBackEnd->Replug());
    sdk::DeviceInfoList devices;
    // A fresh enumeration after the replug yields a new device for the same camera.
    ASSERT_EQ(mBackEnd->System().EnumerateDevices(devices, CameraFilter()), 1);
    camera->Attach(mBackEnd->System().CreateDevice(devices.front()));
    // Attaching a new device clears the removed state.
    EXPECT_FALSE(camera->IsCameraDeviceRemoved());
    camera->Open();
    // A one-image grab proves the camera works again.
    camera->StartGrabbing(1, sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    ASSERT_TRUE(camera->RetrieveResult(kImageWait, result, sdk::TimeoutHandling::Return));
    EXPECT_TRUE(result->GrabSucceeded());
    result.reset();
    // The recorder was declared after the camera and is destroyed before it, so it is deregistered
    // here first.
    camera->DeregisterConfiguration(&removal);
    camera->Close();
    EXPECT_EQ(factory.Live(), 0u);
}

} // namespace sdkcontract

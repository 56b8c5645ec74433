// SPDX-License-Identifier: MIT
// Images end to end through the loaded driver: bind a simulated camera to a port, grab, get the
// completion callback, read every row and compare it with the camera's test pattern.
#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using hosttest::RecordLine;

constexpr const char* kMonoSerial = "31000001";
constexpr const char* kColorSerial = "32000002";
constexpr const char* kTriggeredSerial = "33000003";

// The completion callbacks the host receives.
class CallbackRecorder {
public:
    void Add(int grabber, int port) {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.emplace_back(grabber, port);
        mChanged.notify_all();
    }
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, hosttest::kDeliveryBound, [&] { return mCalls.size() >= count; });
    }
    std::vector<std::pair<int, int>> Calls() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::pair<int, int>> mCalls;
};

CallbackRecorder* gCallbacks = nullptr;
void CAMDRV_CALL OnComplete(int grabber, int port) {
    if (gCallbacks != nullptr) {
        gCallbacks->Add(grabber, port);
    }
}

camsim::CameraSpec Mounted(camsim::CameraModel model, const char* serial, const char* pixelFormat) {
    camsim::ModelBuilder builder(std::move(model));
    builder.Feature("PixelFormat").enumValue = pixelFormat;
    return camsim::CameraSpec{builder.Build(), serial, "", ""};
}

// A mono camera whose frames start on a software trigger.
camsim::CameraSpec TriggeredSpec() {
    camsim::ModelBuilder builder(camsim::GigEMonoModel());
    builder.Feature("TriggerMode").valuesFor = {{"FrameStart", "On"}};
    builder.Feature("TriggerSource").valuesFor = {{"FrameStart", "Software"}};
    return camsim::CameraSpec{builder.Build(), kTriggeredSerial, "", ""};
}

class HostAcquisitionTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        camsim::SetCameras({Mounted(camsim::GigEMonoModel(), kMonoSerial, "Mono8"),
                            Mounted(camsim::UsbColorModel(), kColorSerial, "RGB8"), TriggeredSpec()});
        camsim::SetManualFrameClock("", true);
        gCallbacks = &mCallbacks;
        mDriver.setDebugMsgProc(RecordLine);
    }

    void TearDown() override {
        if (mStarted) {
            EXPECT_EQ(mDriver.finalize(), 1);
        }
        gCallbacks = nullptr;
        HostTest::TearDown();
        camsim::ResetToDefault();
    }

    void Start() {
        ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
        mStarted = true;
    }

    // The driver's name of the camera with this serial number.
    std::string NameOf(const std::string& serial) {
        const char** names = mDriver.getCVLCameraConfigNames();
        for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
            if (std::string(names[i]).find("(" + serial + ")") != std::string::npos) {
                return names[i];
            }
        }
        ADD_FAILURE() << "no camera " << serial;
        return {};
    }

    // Opens the camera on port and answers its image size.
    std::pair<int, int> Open(int port, const std::string& serial) {
        int size[2] = {-1, -1};
        EXPECT_EQ(mDriver.openCVLPort(0, port, NameOf(serial).c_str(), size), 1);
        EXPECT_EQ(mDriver.setCompleteCallback(0, port, OnComplete), 1);
        return {size[0], size[1]};
    }

    // Every row of the last image, read with getCVLGrabRow.
    std::vector<uint8_t> ReadImage(int port, int width, int height, int bytesPerPixel) {
        std::vector<uint8_t> image(static_cast<size_t>(width) * height * bytesPerPixel);
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(mDriver.getCVLGrabRow(0, port,
                                            image.data() + static_cast<size_t>(y) * width * bytesPerPixel, y,
                                            0, width - 1),
                      1)
                << "row " << y;
        }
        return image;
    }

    CallbackRecorder mCallbacks;
    bool mStarted = false;
};

struct PatternCase {
    const char* name;
    const char* serial;
    const char* bgrSetting; // UseBGR in the parameter file; null: the default (true)
    int bytesPerPixel;
    bool bgr;
};

class HostPatternTest : public HostAcquisitionTest, public ::testing::WithParamInterface<PatternCase> {};

// One image per grab, one callback (0, port), and every row equal to the camera's pattern: rows top
// first, no padding, channels in the promised order.
TEST_P(HostPatternTest, SingleGrabDeliversThePatternRowByRow) {
    const PatternCase& c = GetParam();
    const int port = 3;
    if (c.bgrSetting != nullptr) {
        // The driver-wide settings are read for a camera that has its own section.
        const camsim::CameraModel model = camsim::UsbColorModel();
        const std::string name = model.vendorName + " " + model.modelName + " (" + c.serial + ")";
        std::ofstream(mSystemFolder.File("Orvandel.ini"))
            << "[Port.0." << port << "]\n$Camera=" << name << "\n[General]\nUseBGR=" << c.bgrSetting << "\n";
    }
    Start();
    const auto [width, height] = Open(port, c.serial);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    for (int grab = 1; grab <= 2; ++grab) {
        ASSERT_EQ(mDriver.doCVLGrab(0, port), 1);
        ASSERT_TRUE(camsim::AdvanceFrameClock(c.serial));
        ASSERT_TRUE(mCallbacks.WaitForCount(static_cast<size_t>(grab)));
        EXPECT_EQ(mCallbacks.Calls().back(), std::make_pair(0, port));

        const std::vector<uint8_t> image = ReadImage(port, width, height, c.bytesPerPixel);
        // The frame number (block ID) is the pattern's offset: take it from the first red (grey) sample.
        const uint64_t frame = image[c.bgr ? 2 : 0];
        size_t mismatches = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int channel = 0; channel < c.bytesPerPixel; ++channel) {
                    const int source = c.bytesPerPixel == 1 ? 0 : (c.bgr ? 2 - channel : channel);
                    const uint8_t expected = camsim::Pattern8(frame, x, y, source);
                    const uint8_t actual =
                        image[(static_cast<size_t>(y) * width + x) * c.bytesPerPixel + channel];
                    if (actual != expected && ++mismatches <= 5) {
                        ADD_FAILURE() << "x=" << x << " y=" << y << " channel=" << channel << ": "
                                      << int(actual) << " != " << int(expected);
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
    EXPECT_EQ(mCallbacks.Calls().size(), 2u);
    EXPECT_EQ(camsim::FramesGenerated(c.serial), 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostPatternTest,
                         ::testing::Values(PatternCase{"Mono8", kMonoSerial, nullptr, 1, false},
                                           PatternCase{"Rgb", kColorSerial, "false", 3, false},
                                           PatternCase{"Bgr", kColorSerial, nullptr, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera on software trigger makes exactly one image per grab; the frame clock plays no part.
TEST_F(HostAcquisitionTest, SoftwareTriggerGivesOneImagePerGrab) {
    Start();
    Open(0, kTriggeredSerial);
    for (size_t grab = 1; grab <= 3; ++grab) {
        ASSERT_EQ(mDriver.doCVLGrab(0, 0), 1);
        ASSERT_TRUE(mCallbacks.WaitForCount(grab));
    }
    EXPECT_EQ(camsim::FramesGenerated(kTriggeredSerial), 3u);
    EXPECT_EQ(mCallbacks.Calls().size(), 3u);
}

TEST_F(HostAcquisitionTest, RowReadsCheckRowPixelRangeAndDestination) {
    Start();
    const auto [width, height] = Open(1, kColorSerial);
    ASSERT_EQ(mDriver.doCVLGrab(0, 1), 1);
    ASSERT_TRUE(camsim::AdvanceFrameClock(kColorSerial));
    ASSERT_TRUE(mCallbacks.WaitForCount(1));

    std::vector<uint8_t> row(static_cast<size_t>(width) * 3 + 16, 0xEE);
    std::vector<uint8_t> full(static_cast<size_t>(width) * 3);
    ASSERT_EQ(mDriver.getCVLGrabRow(0, 1, full.data(), height - 1, 0, width - 1), 1);
    // Pixels 10..19 of a colour row: 30 bytes from 30 bytes into the row, nothing more written.
    ASSERT_EQ(mDriver.getCVLGrabRow(0, 1, row.data(), height - 1, 10, 19), 1);
    EXPECT_TRUE(std::equal(row.begin(), row.begin() + 30, full.begin() + 30));
    EXPECT_EQ(row[30], 0xEE);

    EXPECT_EQ(mDriver.getCVLGrabRow(0, 1, row.data(), height, 0, 0), 0);
    EXPECT_GE(mRecorder->WaitFor("GetLine: line index " + std::to_string(height) + " out of range"), 0);
    EXPECT_EQ(mDriver.getCVLGrabRow(0, 1, row.data(), -1, 0, 0), 0);
    EXPECT_GE(mRecorder->WaitFor("GetLine: line index -1 out of range"), 0);
    const int bad[][2] = {{-1, 3}, {5, 4}, {0, width}, {width - 1, width + 100}};
    for (const auto& range : bad) {
        EXPECT_EQ(mDriver.getCVLGrabRow(0, 1, row.data(), 0, range[0], range[1]), 0)
            << range[0] << ".." << range[1];
    }
    EXPECT_EQ(mDriver.getCVLGrabRow(0, 1, nullptr, 0, 0, 0), 0);
    EXPECT_GE(mRecorder->WaitFor("ERR: getCVLGrabRow: invalid pixel range or destination", 5), 0);
    EXPECT_GE(mRecorder->WaitFor(", firstPixel=5, lastPixel=4, width=" + std::to_string(width)), 0);
}

// A host thread reads rows while images arrive in continuous acquisition: every row it gets is
// whole, all of one image, however the reads and the conversions of the next images interleave.
TEST_F(HostAcquisitionTest, RowsReadWhileImagesArriveAreEachOfOneImage) {
    Start();
    const int port = 2;
    const auto [width, height] = Open(port, kMonoSerial);
    ASSERT_GT(width, 0);
    ASSERT_EQ(mDriver.setProperty(0, port, "continuous", 1), 1);
    ASSERT_TRUE(camsim::AdvanceFrameClock(kMonoSerial));
    ASSERT_TRUE(mCallbacks.WaitForCount(1));

    std::atomic<bool> done{false};
    std::promise<void> firstPass;
    size_t rowsRead = 0, torn = 0, failed = 0;
    std::thread reader([&] {
        std::vector<uint8_t> row(static_cast<size_t>(width));
        bool first = true;
        do {
            for (int y = 0; y < height; ++y) {
                if (mDriver.getCVLGrabRow(0, port, row.data(), y, 0, width - 1) != 1) {
                    ++failed;
                    continue;
                }
                ++rowsRead;
                // The image's frame number (mod 256) from the row's first pixel; the rest must agree.
                const uint64_t frame = static_cast<uint8_t>(row[0] - 2 * y);
                for (int x = 0; x < width; ++x) {
                    if (row[static_cast<size_t>(x)] != camsim::Pattern8(frame, x, y, 0)) {
                        ++torn;
                        break;
                    }
                }
            }
            if (first) {
                first = false;
                firstPass.set_value();
            }
        } while (!done.load());
    });
    firstPass.get_future().wait();
    constexpr size_t kImages = 40;
    bool delivered = true;
    for (size_t image = 2; image <= kImages && delivered; ++image) {
        delivered = camsim::AdvanceFrameClock(kMonoSerial) && mCallbacks.WaitForCount(image);
    }
    done = true;
    reader.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(torn, 0u) << "of " << rowsRead << " rows read";
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(mDriver.setProperty(0, port, "continuous", 0), 1);
}

// Ports 20 and above open the camera but bind nothing; closing a port unbinds it.
TEST_F(HostAcquisitionTest, PortsBindAndUnbind) {
    Start();
    const std::string name = NameOf(kMonoSerial);
    int size[2] = {-1, -1};
    // Port 20 is outside the table: the camera opens, nothing binds.
    ASSERT_EQ(mDriver.openCVLPort(0, 20, name.c_str(), size), 1);
    EXPECT_GT(size[0], 0);
    EXPECT_EQ(mDriver.doCVLGrab(0, 20), 0);

    ASSERT_EQ(mDriver.openCVLPort(0, 3, name.c_str(), size), 1);
    EXPECT_EQ(mDriver.doCVLGrab(0, 3), 1);
    mDriver.closeCVLPort(0, 3);
    EXPECT_EQ(mDriver.doCVLGrab(0, 3), 0);
    uint8_t pixel = 0;
    EXPECT_EQ(mDriver.getCVLGrabRow(0, 3, &pixel, 0, 0, 0), 0);
    EXPECT_EQ(mDriver.setCompleteCallback(0, 3, OnComplete), 1);
}

} // namespace

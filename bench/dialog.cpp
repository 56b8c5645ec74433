// SPDX-License-Identifier: MIT
// The configuration dialog on a simulated GigE camera of about 300 parameters, drawn off screen:
// from constructing the dialog on a copy of the camera's list to its first complete paint, and one
// full repaint of the parameter grid.
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "grid/qt/ParameterDlg.h"
#include "grid/qt/ParameterGrid.h"
#include "logger/Logger.h"
#include "camsim/CamSim.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr const char* kSerial = "21000001";

// The built-in GigE mono model with plain integer features added, to reach a real camera's size.
camsim::CameraModel BenchModel(int extra) {
    camsim::ModelBuilder builder(camsim::GigEMonoModel());
    builder.Category("UserDefinedValues");
    for (int i = 0; i < extra; ++i) {
        // For extra 160 this adds UserValue0 to UserValue159, each passed its own index as the
        // first number, all in the UserDefinedValues category made just above.
        builder.Integer("UserValue" + std::to_string(i), i, 0, 100000, 1, "UserDefinedValues");
    }
    return builder.Build();
}

// An open simulated camera and a working copy of its list, as the configuration run makes it.
class OpenCamera {
public:
    OpenCamera() {
        // A random suffix keeps two runs at once from sharing, and then removing, the same folder.
        mFolder = std::filesystem::temp_directory_path() /
                  ("camdrv-bench-dialog-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(mFolder);
        Globals& globals = Globals::Instance();
        globals.SetSystemPath(mFolder.string().c_str());
        globals.logLevel = 1;
        globals.debugViewLevel = 0;
        camsim::CameraSpec definition;
        definition.model = BenchModel(160);
        definition.serialNumber = kSerial;
        camsim::SetCameras({definition});
        // The simulated cameras are set before the SDK system starts and the camera list is built,
        // so the list finds the one camera defined here.
        sdk::GetSystem().Initialize();
        CameraList::InitInstance();
        CameraList& list = CameraList::Instance();
        // Takes the first configuration name, so the list must hold at least one camera.
        mCamera = list.GetByName(list.GetConfigNames()[0]);
        int32_t size[2] = {};
        bool lost = false;
        // The open result is only stored; each benchmark checks Opened() and skips on failure.
        mOpened = mCamera->VeltarisOpen(0, size, lost);
        // The copy starts from the camera, is emptied, then refilled with clones, so the dialog
        // edits its own parameters rather than the camera's.
        mCopy = std::make_unique<Parameter_1_12::CameraParameters>(mCamera);
        mCopy->Clear();
        for (const auto& param : mCamera->GetParameters().Params()) {
            mCopy->AddParameter(param->Clone());
        }
    }
    ~OpenCamera() {
        // Teardown runs in reverse: the copy goes first, then the list, then the logger gets up to
        // 20000 to go idle before the SDK system stops and the simulator is reset; removal errors
        // are ignored.
        mCopy.reset();
        CameraList::DestroyInstance();
        Logger_1_3::Logger::WaitIdle(20000);
        sdk::GetSystem().Terminate(true);
        camsim::ResetToDefault();
        std::error_code error;
        std::filesystem::remove_all(mFolder, error);
    }
    bool Opened() const { return mOpened; }
    Parameter_1_12::CameraParameters& Copy() { return *mCopy; }

private:
    std::filesystem::path mFolder;
    Camera* mCamera = nullptr;
    bool mOpened = false;
    std::unique_ptr<Parameter_1_12::CameraParameters> mCopy;
};

void BM_DialogOpenToFirstPaint(benchmark::State& state) {
    OpenCamera camera;
    if (!camera.Opened()) {
        state.SkipWithError("the camera did not open");
        return;
    }
    for (auto _ : state) {
        auto dialog = std::make_unique<Grid_2_3::ParameterDlg>("Configure camera on port #1: bench",
                                                               &camera.Copy(), nullptr, nullptr, false);
        dialog->show();
        // Paints every control once, as the first expose does.
        const QPixmap picture = dialog->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        // Destroying the dialog and flushing its pending events is left out of the timed part.
        state.PauseTiming();
        dialog.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["parameters"] = static_cast<double>(camera.Copy().Count());
}
BENCHMARK(BM_DialogOpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridFullRepaint(benchmark::State& state) {
    OpenCamera camera;
    if (!camera.Opened()) {
        state.SkipWithError("the camera did not open");
        return;
    }
    Grid_2_3::ParameterDlg dialog("Configure camera on port #1: bench", &camera.Copy(), nullptr, nullptr,
                                  false);
    dialog.show();
    // Lets the first show and paint finish so the timed loop measures repaints only.
    QApplication::processEvents();
    Grid_2_3::ParameterGrid& grid = dialog.Grid();
    for (auto _ : state) {
        // repaint() paints at once rather than scheduling an update, so each iteration is one full
        // grid paint.
        grid.repaint();
    }
    // Integer division, e.g. a grid 600 high with rows 20 high counts 30 rows.
    state.counters["rows_shown"] = static_cast<double>(grid.height() / grid.Model().RowHeight());
}
BENCHMARK(BM_GridFullRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Widgets draw off screen unless the environment already names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The temporary runtime folder lives until main returns, covering the whole run.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    // The application object must exist before any dialog is built in the benchmarks.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

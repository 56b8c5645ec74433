// SPDX-License-Identifier: MIT
// The Aravis test programs run inside a private network namespace when they can (PrivateNetwork.h).
#include "backends/aravis/PrivateNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const int code = aravistest::EnterPrivateNetwork(argc, argv);
    if (code >= 0) {
        return code;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

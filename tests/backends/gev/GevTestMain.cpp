// SPDX-License-Identifier: MIT
// The GigE Vision client's tests run inside a private network namespace when they can (as the
// Aravis tests do): the fake camera's tests need it, the loopback ones run anywhere.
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

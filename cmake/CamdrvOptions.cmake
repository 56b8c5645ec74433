# SPDX-License-Identifier: MIT
# Compiler settings shared by every target of the project.
add_library(camdrv_options INTERFACE)
add_library(camdrv::options ALIAS camdrv_options)
target_compile_options(camdrv_options INTERFACE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Werror -Wno-missing-field-initializers>
    $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Werror>
    # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3.
    $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-restrict>)
if(CAMDRV_SANITIZE STREQUAL "address")
    target_compile_options(camdrv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(camdrv_options INTERFACE -fsanitize=address,undefined)
elseif(CAMDRV_SANITIZE STREQUAL "thread")
    target_compile_options(camdrv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(camdrv_options INTERFACE -fsanitize=thread)
endif()

# SPDX-License-Identifier: MIT
# Writes the model description files of DIR (*.model, *.part) into OUTPUT, a C++ source that hands
# them to libcamsim as text (BuiltInModelFiles in ModelReader.h). Run at build time:
#   cmake -DDIR=<models folder> -DOUTPUT=<generated .cpp> -P EmbedModels.cmake
set(delimiter "camsim_model")
file(GLOB names RELATIVE ${DIR} ${DIR}/*.model ${DIR}/*.part)
list(SORT names)
set(rows "")
foreach(name IN LISTS names)
    file(READ ${DIR}/${name} text)
    string(FIND "${text}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${name} holds the text )${delimiter}\", which ends the string it is written into")
    endif()
    string(APPEND rows "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
file(WRITE ${OUTPUT} "// Generated from the files of src/backends/sim/models/ by EmbedModels.cmake: do not edit.
#include \"backends/sim/ModelReader.h\"

namespace camsim::detail {

namespace {

constexpr ModelFile kFiles[] = {
${rows}};

} // namespace

std::span<const ModelFile> BuiltInModelFiles() {
    return kFiles;
}

} // namespace camsim::detail
")

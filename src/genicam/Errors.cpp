// SPDX-License-Identifier: MIT
#include "genicam/Errors.h"

namespace genicam {

XmlError::XmlError(const std::string& what, uint32_t line, uint32_t column)
    : Error(what + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")"), mLine(line),
      mColumn(column) {}

// The offset goes into the message and is kept for Offset().
FormulaError::FormulaError(const std::string& what, size_t offset)
    : Error(what + " (at offset " + std::to_string(offset) + ")"), mOffset(offset) {}

} // namespace genicam

// SPDX-License-Identifier: MIT
#pragma once
// The errors of the GenICam node map library. Every failure is one of these (all derive from
// genicam::Error, a std::runtime_error), with a message that names where it happened.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace genicam {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The description file is not well-formed XML.
class XmlError : public Error {
public:
    // line and column count from 1; column counts bytes.
    XmlError(const std::string& what, uint32_t line, uint32_t column);
    uint32_t Line() const { return mLine; }
    uint32_t Column() const { return mColumn; }

private:
    uint32_t mLine;
    uint32_t mColumn;
};

// A zipped description file that cannot be read: not a zip archive, truncated, a checksum or size
// that does not match, a method other than stored or deflate, an encrypted or oversized entry.
class ZipError : public Error {
public:
    using Error::Error;
};

// A formula that does not parse (offset: byte offset in its text), or one that cannot be evaluated
// (integer division by zero).
class FormulaError : public Error {
public:
    FormulaError(const std::string& what, size_t offset);
    size_t Offset() const { return mOffset; }

private:
    size_t mOffset;
};

// A register port failed to read or write (no device, time-out, address not served).
class PortError : public Error {
public:
    using Error::Error;
};

// The node map refuses an operation: an unknown or dangling node, a circular reference, a value out
// of range or off its increment, a node that is not readable or not writable.
class NodeError : public Error {
public:
    using Error::Error;
};

} // namespace genicam

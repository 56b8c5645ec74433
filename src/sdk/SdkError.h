// SPDX-License-Identifier: MIT
#pragma once
// Errors raised by a camera SDK back end. They all derive from std::runtime_error; callers across
// a shared-library boundary catch them as std::exception and log what().

#include <stdexcept>
#include <string>

namespace sdk {

// Any failure of the SDK (the base of all below).
class GenericException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The node or device may not be accessed now (not writable, not readable, device removed or closed).
class AccessException : public GenericException {
public:
    using GenericException::GenericException;
};
// A value outside the node's range or off its increment.
class OutOfRangeException : public GenericException {
public:
    using GenericException::GenericException;
};
// An argument the call cannot take (unknown entry, wrong kind, bad text).
class InvalidArgumentException : public GenericException {
public:
    using GenericException::GenericException;
};
// A call in a state that does not allow it (grab while not open, attach twice, ...).
class LogicalErrorException : public GenericException {
public:
    using GenericException::GenericException;
};
// A wait or a transfer that did not complete in time, where the caller asked for an exception.
class TimeoutException : public GenericException {
public:
    using GenericException::GenericException;
};
// A failure of the device or its transport.
class RuntimeException : public GenericException {
public:
    using GenericException::GenericException;
};

} // namespace sdk

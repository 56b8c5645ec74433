// SPDX-License-Identifier: MIT
#pragma once
// GenICam-style node map: the interface through which the driver sees a camera's features.
//
// A node is one feature (or category, or enumeration entry). Its kinds are tested with the As...()
// operations, which answer null when the node is not of that kind; one node can be of several
// kinds (an enumeration that is also a selector). Reads come from the node map's cache; writes are
// verified and throw sdk::GenericException subclasses (SdkError.h) when the node is not writable,
// the value is out of range or off the increment, or an enumeration entry is not available.
//
// Thread use: a node map and its nodes may be used from any thread; the back end serialises access.
// Lifetime: nodes belong to their node map and stay valid while it exists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sdk {

enum class AccessMode { NI, NA, WO, RO, RW };

// Display representation of an integer (GenICam numbering).
enum class Representation {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
};

enum class NodeKind {
    Category,
    Integer,
    Float,
    Boolean,
    String,
    Register,
    Enumeration,
    EnumEntry,
    Command,
};

class IInteger;
class IFloat;
class IBoolean;
class IString;
class IRegister;
class IEnumeration;
class IEnumEntry;
class ICommand;
class ICategory;
class ISelector;
class ISelectorDigit;

class INode {
public:
    virtual ~INode() = default;

    virtual std::string GetName() const = 0;
    virtual std::string GetDisplayName() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual std::string GetToolTip() const = 0;
    virtual NodeKind GetKind() const = 0;
    virtual AccessMode GetAccessMode() const = 0;

    // Value as text (integers as decimal or in their representation, floats, entry symbols,
    // booleans as "1"/"0", register bytes as hex). Throws AccessException when not readable.
    virtual std::string ToString() const = 0;
    // Sets the value from text in the same forms. Verified like the typed setters.
    virtual void FromString(const std::string& text) = 0;

    // Interface tests: null when the node is not of that kind.
    virtual IInteger* AsInteger() { return nullptr; }
    virtual IFloat* AsFloat() { return nullptr; }
    virtual IBoolean* AsBoolean() { return nullptr; }
    virtual IString* AsString() { return nullptr; }
    virtual IRegister* AsRegister() { return nullptr; }
    virtual IEnumeration* AsEnumeration() { return nullptr; }
    virtual IEnumEntry* AsEnumEntry() { return nullptr; }
    virtual ICommand* AsCommand() { return nullptr; }
    virtual ICategory* AsCategory() { return nullptr; }
    virtual ISelector* AsSelector() { return nullptr; }
    virtual ISelectorDigit* AsSelectorDigit() { return nullptr; }
};

inline bool IsReadable(const INode* node) {
    return node && (node->GetAccessMode() == AccessMode::RO || node->GetAccessMode() == AccessMode::RW);
}
inline bool IsWritable(const INode* node) {
    return node && (node->GetAccessMode() == AccessMode::WO || node->GetAccessMode() == AccessMode::RW);
}
inline bool IsAvailable(const INode* node) {
    return node && node->GetAccessMode() != AccessMode::NI && node->GetAccessMode() != AccessMode::NA;
}
inline bool IsImplemented(const INode* node) {
    return node && node->GetAccessMode() != AccessMode::NI;
}

class IInteger {
public:
    virtual ~IInteger() = default;
    virtual INode& Node() = 0;
    virtual int64_t GetValue() const = 0;
    virtual void SetValue(int64_t value) = 0;
    virtual int64_t GetMin() const = 0;
    virtual int64_t GetMax() const = 0;
    virtual int64_t GetInc() const = 0;
    virtual std::string GetUnit() const = 0;
    virtual Representation GetRepresentation() const = 0;
};

class IFloat {
public:
    virtual ~IFloat() = default;
    virtual INode& Node() = 0;
    virtual double GetValue() const = 0;
    virtual void SetValue(double value) = 0;
    virtual double GetMin() const = 0;
    virtual double GetMax() const = 0;
    virtual bool HasInc() const = 0;
    virtual double GetInc() const = 0;
    virtual std::string GetUnit() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;
};

class IBoolean {
public:
    virtual ~IBoolean() = default;
    virtual INode& Node() = 0;
    virtual bool GetValue() const = 0;
    virtual void SetValue(bool value) = 0;
};

class IString {
public:
    virtual ~IString() = default;
    virtual INode& Node() = 0;
    virtual std::string GetValue() const = 0;
    virtual void SetValue(const std::string& value) = 0;
    virtual int64_t GetMaxLength() const = 0;
};

class IRegister {
public:
    virtual ~IRegister() = default;
    virtual INode& Node() = 0;
    virtual int64_t GetAddress() const = 0;
    virtual int64_t GetLength() const = 0;
    // Copies min(length, GetLength()) bytes.
    virtual void Get(uint8_t* buffer, int64_t length) const = 0;
    virtual void Set(const uint8_t* buffer, int64_t length) = 0;
};

class IEnumEntry {
public:
    virtual ~IEnumEntry() = default;
    virtual INode& Node() = 0;
    virtual int64_t GetValue() const = 0;        // numeric value
    virtual std::string GetSymbolic() const = 0; // symbolic value, e.g. "Mono8"
};

class IEnumeration {
public:
    virtual ~IEnumeration() = default;
    virtual INode& Node() = 0;
    // Every entry in camera order, available or not (test with IsAvailable(&entry->Node())).
    virtual std::vector<IEnumEntry*> GetEntries() const = 0;
    virtual IEnumEntry* GetEntryByName(const std::string& symbolic) const = 0;
    virtual IEnumEntry* GetEntry(int64_t value) const = 0;
    virtual IEnumEntry* GetCurrentEntry() const = 0;
    virtual int64_t GetIntValue() const = 0;
    virtual void SetIntValue(int64_t value) = 0;
};

class ICommand {
public:
    virtual ~ICommand() = default;
    virtual INode& Node() = 0;
    virtual void Execute() = 0;
    virtual bool IsDone() const = 0;
};

class ICategory {
public:
    virtual ~ICategory() = default;
    virtual INode& Node() = 0;
    // Features and sub-categories in camera order.
    virtual std::vector<INode*> GetFeatures() const = 0;
};

// A feature that selects which instance of other features is seen (GainSelector, TriggerSelector).
class ISelector {
public:
    virtual ~ISelector() = default;
    virtual INode& Node() = 0;
    virtual bool IsSelector() const = 0; // true when it selects at least one feature
    virtual std::vector<INode*> GetSelectedFeatures() const = 0;
    // From a governed feature: the selectors that govern it.
    virtual std::vector<INode*> GetSelectingFeatures() const = 0;
};

// One digit of a multi-selector address; kept for completeness of the node kinds.
class ISelectorDigit {
public:
    virtual ~ISelectorDigit() = default;
    virtual INode& Node() = 0;
    virtual bool SetFirst() = 0;
    virtual bool SetNext(bool tick = true) = 0;
    virtual void Restore() = 0;
};

class INodeMap {
public:
    virtual ~INodeMap() = default;
    // "Root" gives the root category. Unknown names give null.
    virtual INode* GetNode(const std::string& name) = 0;
    // Every node of the map, in definition order.
    virtual std::vector<INode*> GetNodes() = 0;
    // Drops cached values: the next reads fetch them from the device again.
    virtual void InvalidateNodes() = 0;
    virtual std::string GetDeviceName() const = 0;
};

} // namespace sdk

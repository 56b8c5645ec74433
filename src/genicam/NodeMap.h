// SPDX-License-Identifier: MIT
#pragma once
// The node map of a device's description file, evaluated against its registers.
//
// Load builds every node once: references resolved to node indices, formulas compiled with their
// variables bound, cycles of value references marked. Values come from the registers through the
// ports connected by name (Connect("Device", port); chunk ports by their ChunkID). Register values
// are cached by the registers' Cachable mode; a write drops the caches that depend on the node
// written (through references, formulas and pInvalidator), InvalidateAll drops them all.
//
// Bad input: a node of an unknown kind is skipped, unknown elements inside known nodes are ignored;
// dangling and circular references, formulas that fail and absurd lengths or addresses raise
// NodeError (FormulaError, PortError) at first use, naming the node; evaluation is bounded in depth
// and in steps, so no input can overflow the stack or hang.
//
// Thread use: any thread; one recursive mutex per map (mMutex) serialises every evaluation.

#include "genicam/Node.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace genicam {

namespace xml {
struct Element;
}

class NodeMap {
public:
    // Builds the map from the text of a description file (XML). Throws XmlError for XML that is not
    // well-formed and NodeError when the root is no RegisterDescription.
    static std::unique_ptr<NodeMap> Load(std::string_view descriptionXml);

    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;
    ~NodeMap();

    // Connects the Port node of that name, or the chunk port with that ChunkID, to a register port
    // (borrowed: it must outlive its use by the map). Returns false when the map has no such port.
    bool Connect(std::string_view portNameOrChunkId, Port& port);

    // The node of that name (enumeration entries also as "EnumEntry_<Enumeration>_<Entry>"), or null.
    Node* Find(std::string_view name) const;
    // Like Find, but throws NodeError naming the node when there is none.
    Node& Get(std::string_view name) const;
    // Every node in file order.
    const std::vector<Node*>& Nodes() const { return mNodeList; }

    // The RegisterDescription's attributes.
    const std::string& ModelName() const { return mModelName; }
    const std::string& VendorName() const { return mVendorName; }
    const std::string& SchemaVersion() const { return mSchemaVersion; }

    // Drops every cached value: the next reads go to the device.
    void InvalidateAll();

    // The map's mutex, for callers that make several calls as one step.
    std::recursive_mutex& Mutex() const { return mMutex; }

    // Limits that bound what any description file can make the map do.
    static constexpr int kMaxDepth = 100;
    static constexpr int64_t kMaxSteps = 200000;
    static constexpr int64_t kMaxRegisterLength = 65536;

private:
    friend class Node;
    friend class NodeMapBuilder;

    NodeMap();

    // Evaluation, with mMutex held. Each bounds its depth and counts steps.
    int64_t IntOf(int32_t node) const;
    double FloatOf(int32_t node) const;
    void SetIntOf(int32_t node, int64_t value);
    void SetFloatOf(int32_t node, double value);
    int64_t IntMinOf(int32_t node) const;
    int64_t IntMaxOf(int32_t node) const;
    int64_t IntIncOf(int32_t node) const;
    double FloatMinOf(int32_t node) const;
    double FloatMaxOf(int32_t node) const;
    bool HasFloatIncOf(int32_t node) const;
    double FloatIncOf(int32_t node) const;
    AccessMode AccessOf(int32_t node) const;
    AccessMode EvaluateAccess(const Node& node) const;
    AccessMode BaseAccessOf(int32_t node) const;
    std::string StringOf(int32_t node) const;
    void SetStringOf(int32_t node, std::string_view value);

    int64_t RefInt(const Node& owner, const Node::Ref& ref, const char* what) const;
    double RefFloat(const Node& owner, const Node::Ref& ref, const char* what) const;
    int32_t RefNode(const Node& owner, const Node::Ref& ref, const char* what) const;
    // The node a value reference leads to now (pValue, or the indexed one), or -1 for a constant.
    int32_t ValueTarget(const Node& node) const;
    const Node::Ref& ValueRef(const Node& node) const;

    int64_t EvaluateInt(const Node& owner, const Node::FormulaPart& part, const Node::Formulas* set,
                        const int64_t* from) const;
    double EvaluateFloat(const Node& owner, const Node::FormulaPart& part, const Node::Formulas* set,
                         const double* from) const;

    // Registers.
    uint64_t AddressOf(const Node& node) const;
    int64_t LengthOf(const Node& node) const;
    Port& PortOf(const Node& node) const;
    // The register's bytes, from the cache or the device.
    const std::vector<uint8_t>& ReadRegister(const Node& node) const;
    void WriteRegister(const Node& node, std::span<const uint8_t> bytes);

    void Invalidate(int32_t written);
    void CheckReadable(const Node& node) const;
    void CheckWritable(const Node& node) const;
    [[noreturn]] void Fail(const Node& node, const std::string& what) const;

    struct Guard; // depth and step counting

    mutable std::recursive_mutex mMutex;
    std::vector<Node> mNodes;
    std::vector<Node*> mNodeList;
    std::unordered_map<std::string_view, int32_t> mByName;
    std::vector<std::string> mDangling;   // names of references to unknown nodes
    std::vector<std::string> mEntryNames; // "EnumEntry_<Enumeration>_<Entry>" keys
    std::vector<Port*> mPorts;            // by node index of the Port node (sparse)
    std::vector<std::vector<int32_t>> mReverse; // who references whom, reversed
    std::string mModelName, mVendorName, mSchemaVersion;
    mutable uint64_t mGeneration = 1;
    mutable int mDepth = 0;
    mutable int64_t mSteps = 0;
    mutable int mNoCache = 0; // > 0: reads bypass the caches (command done polling)
};

} // namespace genicam

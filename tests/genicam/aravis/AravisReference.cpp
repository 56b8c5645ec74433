// SPDX-License-Identifier: MIT
#include "genicam/aravis/AravisReference.h"

#include "genicam/aravis/AravisMemoryDevice.h"

#include "genicam/Errors.h"
#include "genicam/Port.h"

#include <arv.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace genicam::test {

namespace {

// Owns a GObject reference.
template <typename T> struct Unref {
    // Null is allowed, so a GPtr may hold a failed creation.
    void operator()(T* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
// A unique_ptr that drops one GObject reference when it goes.
template <typename T> using GPtr = std::unique_ptr<T, Unref<T>>;

// Collects a GError; the dump turns any failed read into "!".
class GErrorSlot {
public:
    ~GErrorSlot() { Clear(); }
    // Overloading unary & lets a call write &error where Aravis expects a GError**, so a slot
    // passes straight into the C API.
    GError** operator&() { return &mError; }
    bool Failed() const { return mError != nullptr; }
    // Aravis answers the standard's default (the type's whole range, an increment of 1) together with
    // this error when a node has no bound of its own: that is its answer, not a failure.
    bool FailedUnlessDefault() const {
        // Only ARV_GC_ERROR_PROPERTY_NOT_DEFINED is forgiven; any other error counts as a failure.
        return mError != nullptr && !g_error_matches(mError, ARV_GC_ERROR, ARV_GC_ERROR_PROPERTY_NOT_DEFINED);
    }
    std::string Message() const { return mError != nullptr ? mError->message : ""; }
    // GLib expects a null GError before a call sets one, so a slot reused for a further call is
    // cleared first.
    void Clear() { g_clear_error(&mError); }

private:
    GError* mError = nullptr;
};

// The dump's kind of each element name that carries a value interface, or a category.
const std::map<std::string, std::string, std::less<>>& Kinds() {
    // std::less<> makes the comparator transparent, so CollectFeatures looks up a string_view tag
    // without building a string. The many tags fold into eight kinds, so ValueOf, DetailsOf and
    // Set branch on a kind rather than on every tag.
    static const std::map<std::string, std::string, std::less<>> kinds{
        {"Category", "Category"},    {"Integer", "Integer"},      {"IntReg", "Integer"},
        {"MaskedIntReg", "Integer"}, {"IntConverter", "Integer"}, {"IntSwissKnife", "Integer"},
        {"StructEntry", "Integer"},  {"Float", "Float"},          {"FloatReg", "Float"},
        {"Converter", "Float"},      {"SwissKnife", "Float"},     {"Boolean", "Boolean"},
        {"String", "String"},        {"StringReg", "String"},     {"Enumeration", "Enumeration"},
        {"Command", "Command"},      {"Register", "Register"},
    };
    return kinds;
}

std::string FormatFloat(double value) {
    char text[64];
    // 17 significant digits print any double so that it reads back exactly; 0.1 prints as
    // 0.10000000000000001 and 1.0 as 1.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        // High nibble first, lowercase digits: the bytes 0x0a and 0xff give "0aff".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    // The dump separates fields with '|' and features with line ends, so these and the backslash
    // itself are escaped: a|b becomes a\|b.
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '|':
            out += "\\|";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One dump line's subject; node belongs to the document of Aravis's map and stays valid while the
// device lives, and kind is a value of Kinds().
struct FeatureRef {
    std::string name;
    std::string kind;
    ArvGcFeatureNode* node;
};

// The named nodes of the document in file order: children of the root and of Group wrappers, and
// the entries of StructRegs. Anonymous nodes (formulas written inside a register) have no name.
void CollectFeatures(ArvDomNode* parent, std::vector<FeatureRef>& out) {
    for (ArvDomNode* child = arv_dom_node_get_first_child(parent); child != nullptr;
         child = arv_dom_node_get_next_sibling(child)) {
        const std::string_view tag = arv_dom_node_get_node_name(child);
        // Group and StructReg wrappers get no line of their own; their children are taken in
        // place, in file order.
        if (tag == "Group" || tag == "StructReg") {
            CollectFeatures(child, out);
            continue;
        }
        const auto kind = Kinds().find(tag);
        // Both a known tag and an ArvGcFeatureNode instance are required before the cast below.
        if (kind == Kinds().end() || !ARV_IS_GC_FEATURE_NODE(child)) {
            continue;
        }
        auto* node = ARV_GC_FEATURE_NODE(child);
        const char* name = arv_gc_feature_node_get_name(node);
        // A node with a null or empty name is left out of the dump.
        if (name == nullptr || *name == '\0') {
            continue;
        }
        out.push_back({name, kind->second, node});
    }
}

// NI, NA, WO, RO or RW as the README states it: implemented, then available, then the node's own
// mode (its registers' AccessMode narrowed by ImposedAccessMode), of which a locked node loses
// writing.
std::string AccessOf(ArvGcFeatureNode* node, std::string_view kind) {
    GErrorSlot error;
    // A false answer with an error set prints '!', a plain false prints NI; availability splits
    // the same way into '!' and NA.
    if (!arv_gc_feature_node_is_implemented(node, &error)) {
        return error.Failed() ? "!" : "NI";
    }
    if (!arv_gc_feature_node_is_available(node, &error)) {
        return error.Failed() ? "!" : "NA";
    }
    // A category has no access mode of its own here, so once implemented and available it shows
    // RO.
    if (kind == "Category") {
        return "RO";
    }
    const ArvGcAccessMode mode = arv_gc_feature_node_get_actual_access_mode(node);
    const bool locked = arv_gc_feature_node_is_locked(node, &error);
    if (error.Failed()) {
        return "!";
    }
    // Locking removes writing: a locked WO node keeps nothing and shows NA, a locked RW node shows
    // RO; any other mode prints '!'.
    switch (mode) {
    case ARV_GC_ACCESS_MODE_RO:
        return "RO";
    case ARV_GC_ACCESS_MODE_WO:
        return locked ? "NA" : "WO";
    case ARV_GC_ACCESS_MODE_RW:
        return locked ? "RO" : "RW";
    default:
        return "!";
    }
}

// Only RO and RW allow a read; NI, NA and '!' allow neither.
bool Readable(std::string_view access) {
    return access == "RO" || access == "RW";
}
bool Writable(std::string_view access) {
    return access == "WO" || access == "RW";
}

// The entries of an enumeration in file order (Aravis keeps its own list reversed).
std::vector<ArvGcEnumEntry*> EntriesOf(ArvGcFeatureNode* node) {
    // Walks the enumeration's children in the document, so entries come back in file order; other
    // children are skipped.
    std::vector<ArvGcEnumEntry*> entries;
    for (ArvDomNode* child = arv_dom_node_get_first_child(ARV_DOM_NODE(node)); child != nullptr;
         child = arv_dom_node_get_next_sibling(child)) {
        if (ARV_IS_GC_ENUM_ENTRY(child)) {
            entries.push_back(ARV_GC_ENUM_ENTRY(child));
        }
    }
    return entries;
}

// One helper serves value, min, max and inc: get is the Aravis getter, and a value that comes with
// PROPERTY_NOT_DEFINED still prints, being the standard's default.
std::string IntegerField(gint64 (*get)(ArvGcInteger*, GError**), ArvGcInteger* node) {
    GErrorSlot error;
    const gint64 value = get(node, &error);
    return error.FailedUnlessDefault() ? "!" : std::to_string(value);
}

std::string FloatField(double (*get)(ArvGcFloat*, GError**), ArvGcFloat* node) {
    GErrorSlot error;
    const double value = get(node, &error);
    return error.FailedUnlessDefault() ? "!" : FormatFloat(value);
}

std::string ValueOf(const FeatureRef& feature) {
    GErrorSlot error;
    ArvGcFeatureNode* node = feature.node;
    if (feature.kind == "Integer") {
        return IntegerField(arv_gc_integer_get_value, ARV_GC_INTEGER(node));
    }
    if (feature.kind == "Float") {
        return FloatField(arv_gc_float_get_value, ARV_GC_FLOAT(node));
    }
    if (feature.kind == "Boolean") {
        const gboolean value = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), &error);
        return error.Failed() ? "!" : (value ? "1" : "0");
    }
    if (feature.kind == "String") {
        const char* value = arv_gc_string_get_value(ARV_GC_STRING(node), &error);
        return error.Failed() || value == nullptr ? "!" : EscapeText(value);
    }
    if (feature.kind == "Enumeration") {
        // The integer value is matched against the entries in file order and the first match names
        // it; '?' means no entry holds the value, unlike '!' for a failed read.
        const gint64 value = arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(node), &error);
        if (error.Failed()) {
            return "!";
        }
        for (ArvGcEnumEntry* entry : EntriesOf(node)) {
            const gint64 entryValue = arv_gc_enum_entry_get_value(entry, &error);
            if (error.Failed()) {
                return "!";
            }
            if (entryValue == value) {
                return arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(entry));
            }
        }
        return "?";
    }
    if (feature.kind == "Register") {
        const guint64 length = arv_gc_register_get_length(ARV_GC_REGISTER(node), &error);
        // Registers longer than 65536 bytes print '!' without a read; a zero-length one prints an
        // empty string and skips the read.
        if (error.Failed() || length > 65536) {
            return "!";
        }
        std::vector<uint8_t> bytes(length);
        if (length > 0) {
            arv_gc_register_get(ARV_GC_REGISTER(node), bytes.data(), length, &error);
        }
        return error.Failed() ? "!" : Hex(bytes);
    }
    return "-"; // Command, Category
}

// Details follow the kind: bounds for numbers, maximum length for strings, address and length for
// registers, entries for enumerations, member names for categories.
std::string DetailsOf(const FeatureRef& feature) {
    ArvGcFeatureNode* node = feature.node;
    GErrorSlot error;
    if (feature.kind == "Integer") {
        auto* integer = ARV_GC_INTEGER(node);
        // Each bound has its own slot, so one failure prints '!' in its place and leaves the
        // others, as in min=0;max=!;inc=1.
        return "min=" + IntegerField(arv_gc_integer_get_min, integer) +
               ";max=" + IntegerField(arv_gc_integer_get_max, integer) +
               ";inc=" + IntegerField(arv_gc_integer_get_inc, integer);
    }
    if (feature.kind == "Float") {
        auto* number = ARV_GC_FLOAT(node);
        std::string details = "min=" + FloatField(arv_gc_float_get_min, number) +
                              ";max=" + FloatField(arv_gc_float_get_max, number);
        // Aravis answers G_MINDOUBLE (or an error) for a float without an increment.
        const double inc = arv_gc_float_get_inc(number, &error);
        // So inc appears only for a float with an increment, while min and max always appear.
        if (!error.Failed() && inc != G_MINDOUBLE) {
            details += ";inc=" + FormatFloat(inc);
        }
        return details;
    }
    if (feature.kind == "String") {
        const gint64 length = arv_gc_string_get_max_length(ARV_GC_STRING(node), &error);
        return "maxlen=" + (error.Failed() ? std::string("!") : std::to_string(length));
    }
    if (feature.kind == "Register") {
        auto* reg = ARV_GC_REGISTER(node);
        const guint64 address = arv_gc_register_get_address(reg, &error);
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<uint64_t>(address));
        std::string details = "address=" + (error.Failed() ? std::string("!") : std::string(text));
        // Cleared so an address failure does not also mark the length as failed.
        error.Clear();
        const guint64 length = arv_gc_register_get_length(reg, &error);
        return details + ";length=" + (error.Failed() ? std::string("!") : std::to_string(length));
    }
    if (feature.kind == "Enumeration") {
        std::string details = "entries=";
        bool first = true;
        // Each entry prints name:value:access, where RO stands for implemented and available, e.g.
        // entries=Off:0:RO,On:1:NA; the slot is cleared before each call so one entry's failure
        // does not spill into the next.
        for (ArvGcEnumEntry* entry : EntriesOf(node)) {
            auto* entryNode = ARV_GC_FEATURE_NODE(entry);
            error.Clear();
            const gint64 value = arv_gc_enum_entry_get_value(entry, &error);
            const std::string valueText = error.Failed() ? "!" : std::to_string(value);
            error.Clear();
            std::string access = "RO";
            if (!arv_gc_feature_node_is_implemented(entryNode, &error)) {
                access = error.Failed() ? "!" : "NI";
            } else if (!arv_gc_feature_node_is_available(entryNode, &error)) {
                access = error.Failed() ? "!" : "NA";
            }
            details += (first ? "" : ",") + std::string(arv_gc_feature_node_get_name(entryNode)) + ":" +
                       valueText + ":" + access;
            first = false;
        }
        return details;
    }
    if (feature.kind == "Category") {
        std::string details = "features=";
        bool first = true;
        // Member names as Aravis lists them for the category, joined with commas.
        for (const GSList* it = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); it != nullptr;
             it = it->next) {
            details += (first ? "" : ",") + std::string(static_cast<const char*>(it->data));
            first = false;
        }
        return details;
    }
    return "";
}

// One line per feature, name|kind|access|value|details: the value is read only when access allows
// reading, else '-', and details only when access is known and neither NI nor NA, e.g.
// Gain|Float|RW|1|min=0;max=10.
std::string Dump(const std::vector<FeatureRef>& features) {
    std::string dump;
    for (const FeatureRef& feature : features) {
        const std::string access = AccessOf(feature.node, feature.kind);
        const bool available = access != "NI" && access != "NA" && access != "!";
        dump += feature.name + "|" + feature.kind + "|" + access + "|" +
                (Readable(access) ? ValueOf(feature) : "-") + "|" + (available ? DetailsOf(feature) : "") +
                "\n";
    }
    return dump;
}

std::string Trim(std::string_view text) {
    // CR counts as blank too, so scripts with CR LF line ends parse.
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists here, so end is at least begin.
    const size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// Takes decimal, 0x or 0X hex, and negative hex: "-0x10" gives -16 and "0x1F" gives 31. The whole
// text must be consumed with errno left at 0, so "12a", "" and "9223372036854775808" fail.
bool ParseInteger(const std::string& text, gint64& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll only sets errno on failure, so a stale value must not survive from an earlier call.
    errno = 0;
    // A bare "0x" is only two characters, takes base 10, stops at the 'x' and fails.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const bool negativeHex =
        text.size() > 3 && text[0] == '-' && text[1] == '0' && (text[2] == 'x' || text[2] == 'X');
    value = std::strtoll(text.c_str(), &end, hex || negativeHex ? 16 : 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// One write of the script; false when the map refuses it.
bool Set(const FeatureRef& feature, const std::string& value) {
    // Each write first needs a writable access from AccessOf; a branch returns false for a refusal
    // it detects itself, otherwise the result is whether Aravis reported an error.
    GErrorSlot error;
    ArvGcFeatureNode* node = feature.node;
    if (!Writable(AccessOf(node, feature.kind))) {
        return false;
    }
    if (feature.kind == "Integer") {
        gint64 number = 0;
        if (!ParseInteger(value, number)) {
            return false;
        }
        // The standard refuses a value off the increment (Aravis checks only the bounds).
        auto* integer = ARV_GC_INTEGER(node);
        // The increment counts from min: with min 2 and inc 4, 10 passes since (10 - 2) % 4 == 0,
        // and 12 is refused.
        const gint64 min = arv_gc_integer_get_min(integer, &error);
        if (error.FailedUnlessDefault()) {
            return false;
        }
        // A forgiven PROPERTY_NOT_DEFINED stays in the slot, so it is cleared before the next
        // call.
        error.Clear();
        const gint64 inc = arv_gc_integer_get_inc(integer, &error);
        // An increment of 1 or less puts no further limit on the value.
        if (error.FailedUnlessDefault() || (inc > 1 && (number - min) % inc != 0)) {
            return false;
        }
        error.Clear();
        arv_gc_integer_set_value(integer, number, &error);
    } else if (feature.kind == "Register") {
        const guint64 length = arv_gc_register_get_length(ARV_GC_REGISTER(node), &error);
        // The value must hold exactly two hex digits per byte, in memory order: a four-byte
        // register takes eight digits such as 0a0b0c0d.
        if (error.Failed() || value.size() != 2 * length) {
            return false;
        }
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) {
            char* end = nullptr;
            const std::string pair = value.substr(2 * i, 2);
            bytes[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
            // strtoul stops at the first non-hex character, so pairs like "1g" or "g1" leave end
            // short of the NUL and refuse the write.
            if (*end != '\0') {
                return false;
            }
        }
        arv_gc_register_set(ARV_GC_REGISTER(node), bytes.data(), length, &error);
    } else if (feature.kind == "Enumeration") {
        // Only an entry that is there to choose.
        bool offered = false;
        // No early break: if several entries share the name, the last one decides.
        for (ArvGcEnumEntry* entry : EntriesOf(node)) {
            auto* entryNode = ARV_GC_FEATURE_NODE(entry);
            if (value == arv_gc_feature_node_get_name(entryNode)) {
                offered = arv_gc_feature_node_is_implemented(entryNode, &error) &&
                          arv_gc_feature_node_is_available(entryNode, &error) && !error.Failed();
            }
        }
        if (!offered) {
            return false;
        }
        arv_gc_enumeration_set_string_value(ARV_GC_ENUMERATION(node), value.c_str(), &error);
    } else if (feature.kind == "Command" || feature.kind == "Category") {
        return false;
    } else {
        // Float, Boolean and String values go through Aravis's own text conversion.
        arv_gc_feature_node_set_value_from_string(node, value.c_str(), &error);
    }
    return !error.Failed();
}

// Runs the script line by line against the features of the first dump; an unknown feature or verb,
// or a malformed line, throws NodeError naming the line, while a write the map refuses is no error
// and simply leaves memory as it was.
void ApplyScript(const std::vector<FeatureRef>& features, MemoryPort& memory, std::string_view script) {
    std::map<std::string, const FeatureRef*, std::less<>> byName;
    for (const FeatureRef& feature : features) {
        // The pointers stay valid because features is not changed during the call; emplace keeps
        // the first entry per name.
        byName.emplace(feature.name, &feature);
    }
    auto find = [&](const std::string& name, size_t lineNumber) -> const FeatureRef& {
        const auto it = byName.find(name);
        if (it == byName.end()) {
            throw NodeError("write script line " + std::to_string(lineNumber) + ": no feature " + name);
        }
        return *it->second;
    };
    // Blank and comment lines are counted too, so messages carry the script's own line numbers.
    size_t lineNumber = 0;
    while (!script.empty()) {
        ++lineNumber;
        const size_t end = script.find('\n');
        const std::string line = Trim(script.substr(0, end));
        // A last line without a line end is taken whole and ends the loop.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t verbEnd = line.find_first_of(" \t");
        const std::string verb = line.substr(0, verbEnd);
        // rest is trimmed, so a set value is everything after the name with inner spaces kept:
        // "set DeviceUserID my cam" writes "my cam".
        const std::string rest = verbEnd == std::string::npos ? "" : Trim(line.substr(verbEnd));
        if (verb == "set") {
            const size_t nameEnd = rest.find_first_of(" \t");
            if (nameEnd == std::string::npos) {
                throw NodeError("write script line " + std::to_string(lineNumber) +
                                ": set needs a name and a value");
            }
            // Set's answer is not used: a refused write shows only in the second dump.
            Set(find(rest.substr(0, nameEnd), lineNumber), Trim(rest.substr(nameEnd)));
        } else if (verb == "execute") {
            const FeatureRef& feature = find(rest, lineNumber);
            // execute does nothing unless the feature is a writable Command, and any error from
            // the command is dropped with the slot.
            if (feature.kind == "Command" && Writable(AccessOf(feature.node, feature.kind))) {
                GErrorSlot error;
                arv_gc_command_execute(ARV_GC_COMMAND(feature.node), &error);
            }
        } else if (verb == "poke") {
            const size_t addressEnd = rest.find_first_of(" \t");
            if (addressEnd == std::string::npos) {
                throw NodeError("write script line " + std::to_string(lineNumber) +
                                ": poke needs an address and bytes");
            }
            try {
                // Rebuilds the text as address, ':' and bytes for MemoryPort::Load, so "poke 0x100
                // 0a0b" becomes "0x100: 0a0b"; a Load failure is rethrown naming the script line.
                memory.Load(rest.substr(0, addressEnd) + ":" + rest.substr(addressEnd));
            } catch (const Error& e) {
                throw NodeError("write script line " + std::to_string(lineNumber) + ": " + e.what());
            }
        } else if (verb == "invalidate") {
            // Aravis runs without a register cache here: every read goes to the memory.
        } else {
            // An unknown verb stops the script at that line.
            throw NodeError("write script line " + std::to_string(lineNumber) + ": unknown action " + verb);
        }
    }
}

// Text not starting with the zip local header signature passes through unchanged; an archive
// yields its first entry whose name ends in .xml in any case.
std::string DescriptionXml(std::string_view bytes) {
    if (bytes.substr(0, 4) != std::string_view("PK\x03\x04", 4)) {
        return std::string(bytes);
    }
    ArvZip* zip = arv_zip_new(bytes.data(), bytes.size());
    if (zip == nullptr) {
        throw XmlError("Aravis cannot read the zip archive", 0, 0);
    }
    std::string xml;
    for (const GSList* it = arv_zip_get_file_list(zip); it != nullptr; it = it->next) {
        const char* name = arv_zip_file_get_name(static_cast<ArvZipFile*>(it->data));
        const std::string_view view(name);
        // At least one character must precede the suffix: "a.XML" qualifies, ".xml" alone does
        // not.
        if (view.size() > 4 && g_ascii_strcasecmp(name + view.size() - 4, ".xml") == 0) {
            size_t size = 0;
            void* data = arv_zip_get_file(zip, name, &size);
            // If Aravis hands back no data, xml stays empty; the break means later .xml entries
            // are never tried.
            if (data != nullptr) {
                xml.assign(static_cast<const char*>(data), size);
                g_free(data);
            }
            break;
        }
    }
    arv_zip_free(zip);
    // An empty .xml entry is refused here just as a missing one.
    if (xml.empty()) {
        throw XmlError("the zip archive holds no description file Aravis can read", 0, 0);
    }
    return xml;
}

} // namespace

// Builds the reference dump from Aravis: memory is loaded from registerImage, the description is
// unpacked if zipped, and the device serves that memory to Aravis's map; a non-blank script adds
// kScriptSeparator and a second dump.
std::string AravisDump(std::string_view xml, std::string_view registerImage, std::string_view script) {
    MemoryPort memory;
    memory.Load(registerImage);
    const std::string text = DescriptionXml(xml);
    // Declared after memory, so the device, which borrows memory, is destroyed first.
    GPtr<ArvDevice> device(AravisMemoryDeviceNew(memory, text));
    ArvGc* genicam = arv_device_get_genicam(device.get());
    ArvDomElement* root =
        genicam != nullptr ? arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(genicam)) : nullptr;
    // A map Aravis could not build and a root of another name are both refused.
    if (root == nullptr ||
        std::string_view(arv_dom_node_get_node_name(ARV_DOM_NODE(root))) != "RegisterDescription") {
        throw XmlError("Aravis reads no RegisterDescription in the description file", 0, 0);
    }
    // Writes are checked as the standard asks; reads always go to the memory.
    arv_gc_set_range_check_policy(genicam, ARV_RANGE_CHECK_POLICY_ENABLE);
    arv_gc_set_access_check_policy(genicam, ARV_ACCESS_CHECK_POLICY_ENABLE);
    // Without the cache, bytes written by poke show in the very next read.
    arv_gc_set_register_cache_policy(genicam, ARV_REGISTER_CACHE_POLICY_DISABLE);

    std::vector<FeatureRef> features;
    CollectFeatures(ARV_DOM_NODE(root), features);
    // The sort must be stable so that equal names keep file order, which lets the loop below keep
    // the last definition.
    std::stable_sort(features.begin(), features.end(),
                     [](const FeatureRef& a, const FeatureRef& b) { return a.name < b.name; });
    // One line per name: a later definition replaces an earlier one, as in Aravis's own table.
    std::vector<FeatureRef> unique;
    for (const FeatureRef& feature : features) {
        if (!unique.empty() && unique.back().name == feature.name) {
            // Overwriting rather than skipping is what makes the later definition win.
            unique.back() = feature;
        } else {
            unique.push_back(feature);
        }
    }

    std::string dump = Dump(unique);
    // A blank or whitespace-only script gives one dump without the separator.
    if (!Trim(script).empty()) {
        ApplyScript(unique, memory, script);
        // Both dumps walk the same unique list, so their lines pair up name by name.
        dump += std::string(kScriptSeparator) + "\n" + Dump(unique);
    }
    return dump;
}

} // namespace genicam::test

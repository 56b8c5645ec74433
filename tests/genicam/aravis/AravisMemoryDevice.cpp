// SPDX-License-Identifier: MIT
#include "genicam/aravis/AravisMemoryDevice.h"

#include "genicam/Errors.h"
#include "genicam/Port.h"

#include <cstring>
#include <string>

namespace {

// A GObject subclass of ArvDevice, declared by hand (GLib's macros are written for C).
struct CamdrvMemoryDevice {
    // The ArvDevice comes first so a pointer to this struct is also a pointer to its parent
    // instance, as GObject's casts assume.
    ArvDevice parent;
    // Borrowed from the caller of AravisMemoryDeviceNew; every read and write below goes to it.
    genicam::MemoryPort* memory;
    // One owned reference, released in Finalize; null when Aravis could not build a map from xml.
    ArvGc* genicam;
    // Held by pointer because GObject allocates instance memory without running C++ constructors;
    // InstanceInit creates the string and Finalize deletes it.
    std::string* xml;
};

struct CamdrvMemoryDeviceClass {
    ArvDeviceClass parentClass;
};

GType camdrv_memory_device_get_type();

CamdrvMemoryDevice* Self(ArvDevice* device) {
    // A checked cast: GLib complains when device is not an instance of this type.
    return G_TYPE_CHECK_INSTANCE_CAST(device, camdrv_memory_device_get_type(), CamdrvMemoryDevice);
}

// A genicam::Error from the memory becomes a transfer GError carrying its message, so Aravis sees
// a failed read instead of an exception.
gboolean ReadMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error) {
    try {
        Self(device)->memory->Read(address, buffer, size);
        return TRUE;
    } catch (const genicam::Error& e) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR, "%s", e.what());
        return FALSE;
    }
}

gboolean WriteMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error) {
    try {
        Self(device)->memory->Write(address, buffer, size);
        return TRUE;
    } catch (const genicam::Error& e) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR, "%s", e.what());
        return FALSE;
    }
}

// 32-bit registers as the device's memory holds them (big-endian, as GigE Vision devices do).
gboolean ReadRegister(ArvDevice* device, guint64 address, guint32* value, GError** error) {
    // raw holds the four bytes in the memory's order until they are converted to the host's.
    guint32 raw = 0;
    if (!ReadMemory(device, address, sizeof raw, &raw, error)) {
        return FALSE;
    }
    *value = GUINT32_FROM_BE(raw);
    return TRUE;
}

gboolean WriteRegister(ArvDevice* device, guint64 address, guint32 value, GError** error) {
    // Converted to big-endian before the bytes reach memory, the mirror of ReadRegister.
    guint32 raw = GUINT32_TO_BE(value);
    return WriteMemory(device, address, sizeof raw, &raw, error);
}

ArvGc* GetGenicam(ArvDevice* device) {
    return Self(device)->genicam;
}

// The pointer stays valid while the device lives, since the device owns the string.
const char* GetGenicamXml(ArvDevice* device, size_t* size) {
    *size = Self(device)->xml->size();
    return Self(device)->xml->c_str();
}

void Finalize(GObject* object);

// Kept by ClassInit so Finalize can chain to the parent class.
gpointer gParentClass = nullptr;

// Runs once for the type: installs the finalizer and points each ArvDevice virtual method at the
// functions above.
void ClassInit(gpointer klass, gpointer) {
    gParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    auto* deviceClass = ARV_DEVICE_CLASS(klass);
    deviceClass->get_genicam = GetGenicam;
    deviceClass->get_genicam_xml = GetGenicamXml;
    deviceClass->read_memory = ReadMemory;
    deviceClass->write_memory = WriteMemory;
    deviceClass->read_register = ReadRegister;
    deviceClass->write_register = WriteRegister;
}

// Runs inside g_object_new, before AravisMemoryDeviceNew fills memory, xml and the map.
void InstanceInit(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<CamdrvMemoryDevice*>(instance);
    self->memory = nullptr;
    self->genicam = nullptr;
    self->xml = new std::string;
}

// The map is released and the string deleted before chaining to the parent finalizer, which comes
// last.
void Finalize(GObject* object) {
    auto* self = reinterpret_cast<CamdrvMemoryDevice*>(object);
    g_clear_object(&self->genicam);
    delete self->xml;
    self->xml = nullptr;
    G_OBJECT_CLASS(gParentClass)->finalize(object);
}

GType camdrv_memory_device_get_type() {
    // A function-local static, so the type is registered once even with several threads calling.
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(CamdrvMemoryDeviceClass);
        info.class_init = ClassInit;
        info.instance_size = sizeof(CamdrvMemoryDevice);
        info.instance_init = InstanceInit;
        return g_type_register_static(ARV_TYPE_DEVICE, "CamdrvMemoryDevice", &info, GTypeFlags(0));
    }();
    return type;
}

} // namespace

namespace genicam::test {

ArvDevice* AravisMemoryDeviceNew(MemoryPort& memory, std::string_view xml) {
    auto* self = static_cast<CamdrvMemoryDevice*>(g_object_new(camdrv_memory_device_get_type(), nullptr));
    self->memory = &memory;
    // The device keeps its own copy of xml, and the map below is built from that same copy.
    self->xml->assign(xml);
    // The map gets this device, so its register reads and writes reach ReadMemory and WriteMemory
    // above.
    self->genicam = arv_gc_new(&self->parent, self->xml->data(), self->xml->size());
    return &self->parent;
}

} // namespace genicam::test

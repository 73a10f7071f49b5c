// What the library makes when it loads, in this order, and destroys in the reverse order when it
// unloads: the object map's factories, the process-wide constants, the terminated flag's setter,
// the module lock and the lazy-initialisation state. Keep these in this one file: only within one
// file is the order of construction and destruction fixed.
#include <atomic>

#include "module/module_constants.h"
#include "module/module_init.h"
#include "module/module_state.h"
#include "module/object_map.h"

namespace {

struct ObjectMapLifetime {
    ObjectMapLifetime() { CreateObjectMapFactories(); }
    ~ObjectMapLifetime() { ReleaseObjectMapFactories(); }
} g_objectMapLifetime;

}  // namespace

KwCriticalSection g_shapefileLock;
const std::u16string g_fieldNameObjectId = u"OBJECTID";
const std::u16string g_fieldNameGlobalId = u"GlobalID";
const std::u16string g_fieldNameGuid = u"GUID";
const std::u16string g_typeMultiSurfaceProperty = u"MultiSurfacePropertyType";
const std::u16string g_typeMultiCurveProperty = u"MultiCurvePropertyType";
const std::u16string g_typeMultiPointProperty = u"MultiPointPropertyType";
const std::u16string g_typePointProperty = u"PointPropertyType";
const std::u16string g_typeGeometryProperty = u"GeometryPropertyType";
const std::u16string g_typeMultiLineStringProperty = u"MultiLineStringPropertyType";
const std::u16string g_typeMultiPolygonProperty = u"MultiPolygonPropertyType";
const BString g_tagConstruct(u"Ostrel.Construct");
const BString g_tagGetToPost(u"Ostrel.GetToPost");
const BString g_tagGetData(u"Ostrel.GetData");
const BString g_tagTransaction(u"Ostrel.Transaction");
const std::u16string g_spillFilePrefix = u"_zrt_data";
const std::u16string g_spillFileExtension = u".xml";

namespace {

std::atomic<bool> g_terminated{false};

struct TerminatedSetter {
    ~TerminatedSetter() { g_terminated = true; }
} g_terminatedSetter;

KwCriticalSection g_moduleLock;

struct InitStateHolder {
    ModuleInitState state;
    ~InitStateHolder() {
        delete state.hash.exchange(nullptr);
        state.singletons.clear();
        state.singletons.shrink_to_fit();
    }
} g_initState;

}  // namespace

bool ModuleTerminated() {
    return g_terminated.load();
}

KwCriticalSection& ModuleLock() {
    return g_moduleLock;
}

ModuleInitState& InitState() {
    return g_initState.state;
}

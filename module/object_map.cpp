// The object map. An entry's class is switched on by KW_OBJECT_MAP_CLASS(Name) in the class's own
// source file, which defines the entry's factory maker; until then the maker is absent (a weak,
// hidden reference that resolves to null) and the entry's factory answers
// CLASS_E_CLASSNOTAVAILABLE.
#include "module/object_map.h"

#include "module/class_factory.h"
#include "module/class_ids.h"

// Weak lets the library link without a definition, in which case the function's address is null;
// hidden keeps the lookup inside this library, so a function of the same name elsewhere in the
// process is not picked up. The bool passes on the entry's singleton flag.
#define KW_FACTORY_MAKER(Name) \
    __attribute__((weak, visibility("hidden"))) IClassFactory* KwMakeClassFactory_##Name(bool);

// A class needs its name in three places here: this declaration, kMakers and ObjectMap. The last
// two are matched by index alone.
KW_FACTORY_MAKER(Ostrel)
KW_FACTORY_MAKER(WFSGetCapabilities)
KW_FACTORY_MAKER(WFSGetCapabilitiesResp)
KW_FACTORY_MAKER(WFSFeatureTypeDescription)
KW_FACTORY_MAKER(WFSGetFeature)
KW_FACTORY_MAKER(WFSDescribeFeatureType)
KW_FACTORY_MAKER(GMLFeatureType)
KW_FACTORY_MAKER(GMLFeature)
KW_FACTORY_MAKER(GMLFeatureCollection)
KW_FACTORY_MAKER(WFSTransactionResp)
KW_FACTORY_MAKER(WFSInsertedFeature)
KW_FACTORY_MAKER(OGCFilter)
KW_FACTORY_MAKER(WFSQuery)
KW_FACTORY_MAKER(WFSLockManager)
KW_FACTORY_MAKER(WFSNameManager)
KW_FACTORY_MAKER(OGCFilterTemporalOperation)
KW_FACTORY_MAKER(OGCFilterSpatialOperation)
KW_FACTORY_MAKER(OGCFilterCompOperIsBetween)
KW_FACTORY_MAKER(OGCFilterCompOperIsLike)
KW_FACTORY_MAKER(OGCFilterCompOperIsNull)
KW_FACTORY_MAKER(OGCFilterExpBinary)
KW_FACTORY_MAKER(OGCFilterExpFunction)
KW_FACTORY_MAKER(OGCFilterLogicalOperation)
KW_FACTORY_MAKER(OGCFilterObjectIDs)
KW_FACTORY_MAKER(OGCFilterCompOper)
KW_FACTORY_MAKER(OGCFilterExpLiteral)
KW_FACTORY_MAKER(OGCFilterExpPropertyName)
KW_FACTORY_MAKER(WFSClient)

namespace {

using FactoryMaker = IClassFactory* (*)(bool singleton);

// The makers in map order.
FactoryMaker const kMakers[kObjectMapClassCount] = {
    &KwMakeClassFactory_Ostrel,
    &KwMakeClassFactory_WFSGetCapabilities,
    &KwMakeClassFactory_WFSGetCapabilitiesResp,
    &KwMakeClassFactory_WFSFeatureTypeDescription,
    &KwMakeClassFactory_WFSGetFeature,
    &KwMakeClassFactory_WFSDescribeFeatureType,
    &KwMakeClassFactory_GMLFeatureType,
    &KwMakeClassFactory_GMLFeature,
    &KwMakeClassFactory_GMLFeatureCollection,
    &KwMakeClassFactory_WFSTransactionResp,
    &KwMakeClassFactory_WFSInsertedFeature,
    &KwMakeClassFactory_OGCFilter,
    &KwMakeClassFactory_WFSQuery,
    &KwMakeClassFactory_WFSLockManager,
    &KwMakeClassFactory_WFSNameManager,
    &KwMakeClassFactory_OGCFilterTemporalOperation,
    &KwMakeClassFactory_OGCFilterSpatialOperation,
    &KwMakeClassFactory_OGCFilterCompOperIsBetween,
    &KwMakeClassFactory_OGCFilterCompOperIsLike,
    &KwMakeClassFactory_OGCFilterCompOperIsNull,
    &KwMakeClassFactory_OGCFilterExpBinary,
    &KwMakeClassFactory_OGCFilterExpFunction,
    &KwMakeClassFactory_OGCFilterLogicalOperation,
    &KwMakeClassFactory_OGCFilterObjectIDs,
    &KwMakeClassFactory_OGCFilterCompOper,
    &KwMakeClassFactory_OGCFilterExpLiteral,
    &KwMakeClassFactory_OGCFilterExpPropertyName,
    &KwMakeClassFactory_WFSClient,
};

// A class entry of this library: apartment-threaded, no categories, no error-lookup class.
constexpr ObjectMapEntry Entry(const CLSID& clsid, const OLECHAR* name, bool singleton = false) {
    // The values fill ObjectMapEntry by position, so reordering its fields changes their meaning.
    // The factory starts as null and is filled in by CreateObjectMapFactories. The class id is
    // kept as a pointer, so the argument must outlive the map, as the constants of class_ids.h do.
    return ObjectMapEntry{&clsid, name, nullptr, {}, singleton ? TRUE : FALSE, nullptr, 0, FALSE};
}

}  // namespace

// Row i belongs to kMakers[i]: WFSQuery is index 12 in both, and a row added or moved in one table
// only would give classes the wrong factory. The rows are constant expressions, so the table is
// ready before the load-time constructor in module_lifetime.cpp writes factories into it, whatever
// order the source files are initialised in. WFSNameManager is the one row marked as a singleton.
// The empty last row has a null clsid, which ends the loops of EnsureModuleInitialized and
// FindClassEntry.
ObjectMapEntry ObjectMap[kObjectMapClassCount + 1] = {
    Entry(CLSID_Ostrel, u"Ostrel"),
    Entry(CLSID_WFSGetCapabilities, u"WFSGetCapabilities"),
    Entry(CLSID_WFSGetCapabilitiesResp, u"WFSGetCapabilitiesResp"),
    Entry(CLSID_WFSFeatureTypeDescription, u"WFSFeatureTypeDescription"),
    Entry(CLSID_WFSGetFeature, u"WFSGetFeature"),
    Entry(CLSID_WFSDescribeFeatureType, u"WFSDescribeFeatureType"),
    Entry(CLSID_GMLFeatureType, u"GMLFeatureType"),
    Entry(CLSID_GMLFeature, u"GMLFeature"),
    Entry(CLSID_GMLFeatureCollection, u"GMLFeatureCollection"),
    Entry(CLSID_WFSTransactionResp, u"WFSTransactionResp"),
    Entry(CLSID_WFSInsertedFeature, u"WFSInsertedFeature"),
    Entry(CLSID_OGCFilter, u"OGCFilter"),
    Entry(CLSID_WFSQuery, u"WFSQuery"),
    Entry(CLSID_WFSLockManager, u"WFSLockManager"),
    Entry(CLSID_WFSNameManager, u"WFSNameManager", true),
    Entry(CLSID_OGCFilterTemporalOperation, u"OGCFilterTemporalOperation"),
    Entry(CLSID_OGCFilterSpatialOperation, u"OGCFilterSpatialOperation"),
    Entry(CLSID_OGCFilterCompOperIsBetween, u"OGCFilterCompOperIsBetween"),
    Entry(CLSID_OGCFilterCompOperIsLike, u"OGCFilterCompOperIsLike"),
    Entry(CLSID_OGCFilterCompOperIsNull, u"OGCFilterCompOperIsNull"),
    Entry(CLSID_OGCFilterExpBinary, u"OGCFilterExpBinary"),
    Entry(CLSID_OGCFilterExpFunction, u"OGCFilterExpFunction"),
    Entry(CLSID_OGCFilterLogicalOperation, u"OGCFilterLogicalOperation"),
    Entry(CLSID_OGCFilterObjectIDs, u"OGCFilterObjectIDs"),
    Entry(CLSID_OGCFilterCompOper, u"OGCFilterCompOper"),
    Entry(CLSID_OGCFilterExpLiteral, u"OGCFilterExpLiteral"),
    Entry(CLSID_OGCFilterExpPropertyName, u"OGCFilterExpPropertyName"),
    Entry(CLSID_WFSClient, u"WFSClient"),
    ObjectMapEntry{},
};

// Runs while the library loads, before the lazy initialisation, and goes by the class count so
// that the empty last row gets no factory.
void CreateObjectMapFactories() {
    for (int i = 0; i < kObjectMapClassCount; ++i) {
        ObjectMapEntry& e = ObjectMap[i];
        // An absent maker is a null pointer and must be tested before the call; the placeholder
        // factory keeps the entry's factory non-null for a class that is not switched on.
        e.factory = kMakers[i] ? kMakers[i](e.singleton != FALSE) : new PendingClassFactory();
    }
}

// Runs at unload, last entry first, and gives up the map's reference to each factory; a factory
// that a client still holds lives on until that client releases it.
void ReleaseObjectMapFactories() {
    for (int i = kObjectMapClassCount - 1; i >= 0; --i) {
        if (IClassFactory* f = ObjectMap[i].factory) {
            // Cleared before Release, so code reached from the factory's destruction finds null
            // here rather than a dying object, and a second call does nothing.
            ObjectMap[i].factory = nullptr;
            f->Release();
        }
    }
}

// Asks kMakers because the factory pointer cannot tell: a class without a maker has a placeholder
// there. The map is scanned directly, so this works before EnsureModuleInitialized has built the
// hash. An id outside the map gives false, the same answer as a listed class without a maker.
bool ObjectMapClassIsBuilt(REFCLSID clsid) {
    // The bound leaves out the empty last row, whose null clsid must not be dereferenced.
    for (int i = 0; i < kObjectMapClassCount; ++i)
        if (*ObjectMap[i].clsid == clsid) return kMakers[i] != nullptr;
    return false;
}

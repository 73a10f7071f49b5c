/*
 * Reads a WFS Transaction document into a Request and checks it against the published tables,
 * without writing to the data. TransactionReader::Read loads and parses the file, then runs a
 * DocumentReader, which walks the root's children in order and appends one action after another.
 * Its methods share a cache of resolved tables and the current geometry settings, and report a
 * fault by throwing RequestFault, which Read turns into an error text and a locator. The request
 * is stored only when all of it was accepted, so the remaining methods see a complete request or
 * none.
 */
#include "transaction/transaction_reader.h"

#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/gdb_error.h"
#include "gdb/name_object.h"
#include "gdb/ogr_table.h"
#include "gdb/query_filter.h"
#include "gml/gml_utils.h"
#include "server/wfs_name_manager_interface.h"
#include "transaction/transaction_filter.h"
#include "transaction/transaction_values.h"
#include "xml/xml_parse.h"

#include <ogrsf_frmts.h>

namespace transaction {

namespace {

// A fault of the request: the client gets the text.
struct RequestFault {
    RequestFault(std::string text, std::string locator = {})
        : text(std::move(text)), locator(std::move(locator)) {}
    std::string text;
    std::string locator;  // the type or property the fault is about, as written
};

// libxml2 keeps the name without its prefix. A null node, such as the root of an empty document,
// gives an empty name.
std::string LocalName(xmlNode* n) {
    return n && n->name ? reinterpret_cast<const char*>(n->name) : "";
}

// xmlGetProp returns an allocated copy that must be freed with xmlFree. A missing attribute and an
// empty one both give an empty string.
std::string Attribute(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    if (!v) return {};
    std::string s = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return s;
}

// Joins the text of the node and all its descendants, untrimmed; callers that compare or look up
// the result trim it themselves.
std::string Text(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return {};
    std::string s = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Cuts at the last colon, so "app:roads" gives "roads"; a name without a colon comes back
// unchanged.
std::string Unqualify(const std::string& name) {
    size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Looks for an attribute with the local name nil whatever its prefix, and decides on the first one
// found. "true" and "1" are the two spellings XML Schema allows for true.
bool IsNil(xmlNode* n) {
    for (xmlAttr* a = n->properties; a; a = a->next) {
        if (!a->name || std::strcmp(reinterpret_cast<const char*>(a->name), "nil") != 0) continue;
        xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
        bool nil = v && (std::strcmp(reinterpret_cast<const char*>(v), "true") == 0 ||
                         std::strcmp(reinterpret_cast<const char*>(v), "1") == 0);
        if (v) xmlFree(v);
        return nil;
    }
    return false;
}

// Only a 32-bit integer counts; a missing property or one of another type gives the fallback.
LONG IntProperty(IPropertySet* context, const OLECHAR* name, LONG fallback) {
    if (!context) return fallback;
    Variant v;
    BString key(name);
    if (FAILED(context->GetProperty(key, &v)) || v.vt != VT_I4) return fallback;
    return v.lVal;
}

// Unlike IntProperty this accepts an integer as well as a double, so a default of 0 may be stored
// either way.
double NumberProperty(IPropertySet* context, const OLECHAR* name, double fallback) {
    if (!context) return fallback;
    Variant v;
    BString key(name);
    if (FAILED(context->GetProperty(key, &v))) return fallback;
    if (v.vt == VT_I4) return v.lVal;
    if (v.vt == VT_R8) return v.dblVal;
    return fallback;
}

// Missing flags, an unknown name and a failed call all read as false.
bool Flag(IXMLFlags* flags, const OLECHAR* name) {
    VARIANT_BOOL value = VARIANT_FALSE;
    return flags && SUCCEEDED(flags->Get(name, &value)) && value != VARIANT_FALSE;
}

// One published table as the request names it.
struct TableInfo {
    // Index into Request::classes. An index stays right when that vector grows, where a pointer to
    // the element would not.
    size_t classIndex;
    std::string exposedName;
    ComPtr<IUnknown> nameObject;
    ComPtr<gdb::OgrTable> table;
    // Borrowed from table, whose reference above keeps it valid.
    OGRLayer* layer;
    // Compared with the number in ids of the form "F3__12"; -1 until the table has told its own.
    LONG classId;
    std::u16string definitionQuery;  // the rows the layer publishes; empty for all
};

constexpr char kOgcNamespace[] = "http://www.opengis.net/ogc";
constexpr char kFesNamespace[] = "http://www.opengis.net/fes/2.0";
constexpr char kGmlNamespace[] = "http://www.opengis.net/gml";
constexpr char kGml32Namespace[] = "http://www.opengis.net/gml/3.2";

bool IsGmlNamespace(const std::string& uri) {
    return uri == kGmlNamespace || uri == kGml32Namespace;
}

// Cuts at the first colon, and gives an empty string when there is none.
std::string Prefix(const std::string& name) {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

std::string TextProperty(IPropertySet* context, const OLECHAR* name) {
    if (!context) return {};
    Variant v;
    BString key(name);
    if (FAILED(context->GetProperty(key, &v)) || v.vt != VT_BSTR) return {};
    return BstrToUtf8(v.bstrVal);
}

// An element in no namespace gives an empty string, as does a null node.
std::string NamespaceOf(xmlNode* n) {
    return n && n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : "";
}

// Filters of the filter encodings the service reads: 1.x and 2.0.
bool IsFilterNamespace(const std::string& uri) {
    return uri == kOgcNamespace || uri == kFesNamespace;
}

// Holds the state of reading one document. The request, the name registry, the context and the
// flags are borrowed, so they must outlive the reader; Read keeps it on the stack among them.
class DocumentReader {
  public:
    DocumentReader(Request& request, IWFSNameManager2* names, GeometryContext geometry,
                   IPropertySet* context, IXMLFlags* flags)
        : request_(request),
          names_(names),
          geometry_(std::move(geometry)),
          context_(context),
          flags_(flags),
          serviceNamespace_(TextProperty(context, GMLUtils::c_xml_appXsd_ns_property)) {}

    // Appends the actions in document order, which is the order the importer applies them in. The
    // first fault ends the whole reading, so a request is never accepted in part.
    void ReadRoot(xmlNode* root) {
        if (LocalName(root) != "Transaction")
            throw RequestFault{"The request is not a Transaction: its root element is '" +
                               LocalName(root) + "'."};
        request_.lockId = Attribute(root, "lockId");
        for (xmlNode* child = kwxml::FirstElementChild(root); child;
             child = kwxml::NextElementSibling(child)) {
            const std::string name = LocalName(child);
            if (name == "LockId") {
                // The element is read after the attribute of the same meaning and replaces its
                // value.
                request_.lockId = Trim(Text(child));
            } else if (name == "Insert") {
                ReadInsert(child);
            } else if (name == "Update") {
                ReadUpdate(child);
            } else if (name == "Delete") {
                ReadDelete(child);
            } else if (name == "Native") {
                // A Native action is skipped only if the client says it may be ignored; otherwise
                // skipping it would silently do less than was asked.
                std::string ignore = Attribute(child, "safeToIgnore");
                if (ignore != "true" && ignore != "1")
                    throw RequestFault{"Native actions are not supported."};
            } else {
                throw RequestFault{"The action '" + name + "' is not supported."};
            }
        }
    }

  private:
    // A type or property of the service is written without prefix or in the service's namespace;
    // any other name selects nothing of the service and must change nothing.
    void CheckNamespace(const std::string& uri, const std::string& written, const char* what) {
        // Tested first, so GML's own names are refused even when no service namespace is
        // configured and the second check is off.
        if (IsGmlNamespace(uri))
            throw RequestFault{"The " + std::string(what) + " '" + written.substr(0, 80) +
                                   "' is GML's own, which the service does not store.",
                               written};
        if (!serviceNamespace_.empty() && uri != serviceNamespace_)
            throw RequestFault{"The " + std::string(what) + " '" + written.substr(0, 80) +
                                   "' is not in the service's namespace ('" + serviceNamespace_ +
                                   "').",
                               written};
    }

    // A name written as text (a typeName, a property's Name): its prefix must be bound where it
    // is written.
    void CheckWrittenName(xmlNode* where, const std::string& name, const char* what) {
        const std::string written = Trim(name);
        const std::string prefix = Prefix(written);
        // A name without a prefix is accepted as the service's own, whatever default namespace is
        // in force.
        if (prefix.empty()) return;
        // Searches from the given node upwards, so a declaration on the element itself or on one
        // around it is found.
        xmlNs* ns = xmlSearchNs(where->doc, where, BAD_CAST prefix.c_str());
        if (!ns || !ns->href)
            throw RequestFault{"The prefix '" + prefix.substr(0, 80) + "' of the " + what + " '" +
                                   written.substr(0, 80) + "' is not declared in the request.",
                               written};
        CheckNamespace(reinterpret_cast<const char*>(ns->href), written, what);
    }

    // An element of the request (a feature, a property): in no namespace it is the service's.
    void CheckElement(xmlNode* element, const char* what) {
        // An element without a prefix can still be in a namespace through a default declaration.
        // Its ns is then set and gets checked, unlike a written name without a prefix.
        if (!element->ns) return;
        const std::string prefix =
            element->ns->prefix ? reinterpret_cast<const char*>(element->ns->prefix) : "";
        CheckNamespace(NamespaceOf(element),
                       prefix.empty() ? LocalName(element) : prefix + ":" + LocalName(element),
                       what);
    }

    // Resolves a type name once and answers repeats from tables_. The reference it returns stays
    // valid while further types are added, because std::map does not move its elements. The prefix
    // is dropped here, so callers check it beforehand.
    TableInfo& Table(const std::string& typeName) {
        const std::string name = Unqualify(Trim(typeName));
        if (name.empty()) throw RequestFault{"An action names no feature type."};
        auto found = tables_.find(name);
        if (found != tables_.end()) return found->second;
        BString exposed = BString::FromUtf8(name);
        ComPtr<IUnknown> nameObject;
        if (FAILED(names_->GetTable(exposed, nameObject.Put())) || !nameObject)
            throw RequestFault{"The feature type '" + name + "' is not published."};
        ComPtr<IUnknown> opened;
        ComPtr<IName> opener = nameObject.As<IName>();
        if (!opener || FAILED(opener->Open(opened.Put())) || !opened)
            throw RequestFault{"The data of the feature type '" + name + "' cannot be opened."};
        ComPtr<ITable> asTable = opened.As<ITable>();
        // Editing needs the OGR layer underneath, which only this table class gives access to.
        auto* table = dynamic_cast<gdb::OgrTable*>(asTable.Get());
        if (!table) throw RequestFault{"The feature type '" + name + "' cannot be edited."};
        BString published;
        names_->GetExposedName(nameObject.Get(), published.Put());
        TableInfo info;
        // The name as the registry publishes it, which serves in messages and in field lookups;
        // the requested name stands in when there is none.
        info.exposedName = published.IsEmpty() ? name : published.Utf8();
        info.nameObject = nameObject;
        info.table = ComPtr<gdb::OgrTable>(table);
        info.layer = table->Layer();
        info.classId = -1;
        table->get_ObjectClassID(&info.classId);
        // Goes by the layer's name, so two type names over one layer share a class and its id
        // sets.
        info.classIndex = ClassIndex(table->LayerName(), nameObject.Get());
        // The interface with definition queries is optional. Without it the query stays empty,
        // which means that all rows are published.
        ComPtr<IWFSNameManager3> withQueries = ComPtr<IUnknown>(names_).As<IWFSNameManager3>();
        BString definitionQuery;
        if (withQueries)
            withQueries->GetDefinitionQuery(BString::FromUtf8(table->LayerName()),
                                            definitionQuery.Put());
        info.definitionQuery = definitionQuery.View();
        return tables_.emplace(name, std::move(info)).first->second;
    }

    size_t ClassIndex(const std::string& datasetName, IUnknown* nameObject) {
        for (size_t i = 0; i < request_.classes.size(); ++i)
            if (request_.classes[i].datasetName == datasetName) return i;
        TouchedClass c;
        c.datasetName = datasetName;
        c.name = nameObject ? ComPtr<IUnknown>(nameObject).As<IDatasetName>() : nullptr;
        // All three id sets are made at once, so AddIds and GetIds can use the one for their kind
        // without testing it for null.
        for (auto& set : c.ids)
            if (FAILED(KwCreateInstance(CLSID_IdSet, set))) throw RequestFault{"Out of memory."};
        request_.classes.push_back(std::move(c));
        return request_.classes.size() - 1;
    }

    // The property of that (possibly qualified) name, with its value from node (a property
    // element, or a wfs:Value; null for no value).
    PropertyValue Property(TableInfo& t, const std::string& propertyName, xmlNode* valueNode,
                           bool nil, bool* isId = nullptr) {
        // Resolves the property to a visible field, then settles its value as null, geometry or
        // text, and finally tests a null against the field. The checks run in this order because
        // the later ones need the column and the value found by the earlier ones.
        const std::string local = Unqualify(Trim(propertyName));
        // The registry's key is the property name directly followed by the type name: "width" of
        // "Roads" is looked up as "widthRoads".
        BString key = BString::FromUtf8(local + t.exposedName);
        BString field;
        VARIANT_BOOL visible = VARIANT_FALSE;
        // A hidden field gets the same answer as one that does not exist, so the reply does not
        // reveal it.
        if (local.empty() || FAILED(names_->GetFieldNameForExposed(key, field.Put())) ||
            field.IsEmpty() ||
            FAILED(names_->get_FieldVisible(t.nameObject.Get(), field, &visible)) || !visible)
            throw RequestFault{"The feature type '" + t.exposedName + "' has no property '" +
                               local + "'."};
        const std::string column = field.Utf8();
        PropertyValue value;
        if (EQUAL(column.c_str(), t.table->FidColumn().c_str())) {
            // A new feature may carry its id, as the feature type's schema asks; the data
            // give it its own.
            if (isId) {
                *isId = true;
                // The value is still blank at this point, so a caller that passes isId must test
                // it before using the result.
                return value;
            }
            throw RequestFault{"The property '" + local + "' of '" + t.exposedName +
                               "' is the feature's id, which the data keep themselves."};
        }
        value.geometryField = !t.table->GeometryColumn().empty() &&
                              EQUAL(column.c_str(), t.table->GeometryColumn().c_str());
        int ogrField = -1;
        if (!value.geometryField) {
            ogrField = t.layer->GetLayerDefn()->GetFieldIndex(column.c_str());
            if (ogrField < 0)
                throw RequestFault{"The feature type '" + t.exposedName + "' has no property '" +
                                   local + "'."};
            // Takes the layer's own spelling. The checks for duplicate and missing properties
            // compare columns exactly, which would not work with a spelling that differs in case.
            value.column = t.layer->GetLayerDefn()->GetFieldDefn(ogrField)->GetNameRef();
        }
        xmlNode* element = valueNode ? kwxml::FirstElementChild(valueNode) : nullptr;
        // No node at all or a nil mark means null, whatever content a nil element may have.
        if (!valueNode || nil) {
            value.isNull = true;
        } else if (value.geometryField) {
            if (!element) {
                // An empty geometry element counts as null, while stray text in one is refused.
                if (Trim(Text(valueNode)).empty()) {
                    value.isNull = true;
                } else {
                    throw RequestFault{"The property '" + local + "' of '" + t.exposedName +
                                       "' takes a GML geometry."};
                }
            } else {
                std::string error;
                // Uses the geometry settings in force at this point, including a default reference
                // system from the action's srsName. The error text is passed on to the client.
                value.geometry = ReadGmlGeometry(element, t.layer, geometry_, &error);
                if (!value.geometry)
                    throw RequestFault{"The geometry of '" + t.exposedName + "." + local +
                                       "' is refused. " + error};
            }
        } else {
            if (element)
                throw RequestFault{"The property '" + local + "' of '" + t.exposedName +
                                   "' takes a value, not the element '" + LocalName(element) +
                                   "'."};
            // The text is taken as written, without trimming. An empty element is not null here,
            // unlike an empty geometry: its text goes through the check below.
            value.text = Text(valueNode);
            // Answers with what the field requires, or with an empty string if the text fits. The
            // client sees at most 80 characters of the value, and the fault also carries the
            // property name as its locator.
            std::string need = CheckAttributeText(t.layer, ogrField, value.text);
            if (!need.empty())
                throw RequestFault{"The value '" + value.text.substr(0, 80) + "' of '" +
                                       t.exposedName + "." + local + "' is not " + need + ".",
                                   Trim(propertyName)};
        }
        if (value.isNull) {
            // For a geometry the layer's first geometry field decides; a layer that defines none
            // accepts a null.
            bool nullable = value.geometryField
                                ? t.layer->GetLayerDefn()->GetGeomFieldCount() == 0 ||
                                      t.layer->GetLayerDefn()->GetGeomFieldDefn(0)->IsNullable()
                                : t.layer->GetLayerDefn()->GetFieldDefn(ogrField)->IsNullable();
            if (!nullable)
                throw RequestFault{"The property '" + local + "' of '" + t.exposedName +
                                   "' requires a value."};
        }
        return value;
    }

    void ReadInsert(xmlNode* insert) {
        // The srsName of an Insert applies to its own features, so the settings are put back at
        // the end. A fault skips that step, but it also ends the use of this reader.
        GeometryContext saved = geometry_;
        const std::string srsName = Attribute(insert, "srsName");
        if (!srsName.empty()) geometry_.defaultSrsName = Utf8ToUtf16(srsName);
        for (xmlNode* feature = kwxml::FirstElementChild(insert); feature;
             feature = kwxml::NextElementSibling(feature)) {
            CheckElement(feature, "feature type");
            // The element's own name is the type name, so one Insert may mix features of several
            // types.
            TableInfo& t = Table(LocalName(feature));
            std::vector<PropertyValue> values;
            for (xmlNode* p = kwxml::FirstElementChild(feature); p;
                 p = kwxml::NextElementSibling(p)) {
                // The envelope follows from the geometry; GML's other properties (name,
                // description, identifier) would be lost, so they are refused.
                const std::string name = LocalName(p);
                // Only GML's envelope is passed over; a property called boundedBy in another
                // namespace goes through the normal checks.
                if (name == "boundedBy" && IsGmlNamespace(NamespaceOf(p))) continue;
                CheckElement(p, "property");
                bool isId = false;
                PropertyValue v = Property(t, name, p, IsNil(p), &isId);
                // An id sent with a new feature is accepted but dropped, as the data assign their
                // own.
                if (isId) continue;
                // Both members are compared because a geometry has an empty column. Two names that
                // lead to the same column count as a duplicate too.
                for (const auto& earlier : values)
                    if (earlier.column == v.column && earlier.geometryField == v.geometryField)
                        throw RequestFault{"The property '" + name + "' is given twice in a '" +
                                           t.exposedName + "' feature."};
                values.push_back(std::move(v));
            }
            CheckRequired(t, values);
            // The joining below goes by the last action, so it also works across Insert elements.
            // Features of the types roads, roads, rivers, roads give three actions with two, one
            // and one features, which keeps the order of the request.
            Action a;
            a.kind = transactionActionInsert;
            a.classIndex = t.classIndex;
            a.features.push_back(std::move(values));
            // Features of one type in a row make one action.
            if (!request_.actions.empty() &&
                request_.actions.back().kind == transactionActionInsert &&
                request_.actions.back().classIndex == t.classIndex)
                request_.actions.back().features.push_back(std::move(a.features.front()));
            else
                request_.actions.push_back(std::move(a));
        }
        geometry_ = saved;
    }

    // Property refuses a null given for a required field; this finds the required fields that were
    // not mentioned at all.
    void CheckRequired(TableInfo& t, const std::vector<PropertyValue>& values) {
        OGRFeatureDefn* defn = t.layer->GetLayerDefn();
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            OGRFieldDefn* f = defn->GetFieldDefn(i);
            // A field with a default may be left out, since the data can fill it.
            if (f->IsNullable() || f->GetDefault()) continue;
            bool given = false;
            for (const auto& v : values)
                if (!v.geometryField && v.column == f->GetNameRef() && !v.isNull) given = true;
            if (!given)
                throw RequestFault{"The new '" + t.exposedName + "' feature has no value for " +
                                   "its required property '" + f->GetNameRef() + "'."};
        }
        // The geometry is not among the attribute fields, so it needs a test of its own.
        if (defn->GetGeomFieldCount() > 0 && !defn->GetGeomFieldDefn(0)->IsNullable()) {
            bool given = false;
            for (const auto& v : values)
                if (v.geometryField && !v.isNull) given = true;
            if (!given)
                throw RequestFault{"The new '" + t.exposedName +
                                   "' feature has no value for its required geometry."};
        }
    }

    void ReadUpdate(xmlNode* update) {
        // The prefix is checked before Table, which discards it and would accept the same local
        // name from a foreign namespace.
        CheckWrittenName(update, Attribute(update, "typeName"), "feature type");
        TableInfo& t = Table(Attribute(update, "typeName"));
        GeometryContext saved = geometry_;
        const std::string srsName = Attribute(update, "srsName");
        // Set before the properties are read, since their geometries are converted on the way; the
        // last line of the method restores it.
        if (!srsName.empty()) geometry_.defaultSrsName = Utf8ToUtf16(srsName);
        Action a;
        a.kind = transactionActionUpdate;
        a.classIndex = t.classIndex;
        xmlNode* filter = nullptr;
        std::vector<std::string> idValues;
        for (xmlNode* child = kwxml::FirstElementChild(update); child;
             child = kwxml::NextElementSibling(child)) {
            const std::string name = LocalName(child);
            if (name == "Filter") {
                // Kept until all children are read, so the filter may stand before or after the
                // properties.
                filter = child;
                continue;
            }
            if (name != "Property")
                throw RequestFault{"An Update holds Property and Filter elements, not '" + name +
                                   "'."};
            std::string propertyName;
            xmlNode* value = nullptr;
            std::string action;
            for (xmlNode* part = kwxml::FirstElementChild(child); part;
                 part = kwxml::NextElementSibling(part)) {
                const std::string partName = LocalName(part);
                if (partName == "Name" || partName == "ValueReference") {
                    propertyName = Text(part);
                    // The action is an attribute of the name element. When it is absent, the value
                    // replaces the old one.
                    action = Attribute(part, "action");
                    CheckWrittenName(part, propertyName, "property");
                } else if (partName == "Value") {
                    value = part;
                }
            }
            if (!action.empty() && action != "replace" && action != "remove")
                throw RequestFault{"The update action '" + action + "' is not supported."};
            // Removing a property means setting it to null. Without a node Property produces that
            // null and refuses it if the field requires a value.
            if (action == "remove") value = nullptr;
            bool isId = false;
            // The node is tested before IsNil, which reads its attributes and cannot take null.
            PropertyValue v = Property(t, propertyName, value, value && IsNil(value), &isId);
            if (isId) {
                // Clients that send every property send the id too; it may only say what it is.
                idValues.push_back(value ? Trim(Text(value)) : std::string());
                continue;
            }
            // Two values for one column would leave the result to their order, so the second is
            // refused.
            for (const auto& earlier : a.updates)
                if (earlier.column == v.column && earlier.geometryField == v.geometryField)
                    throw RequestFault{"The property '" + Unqualify(Trim(propertyName)) +
                                       "' is updated twice in one Update."};
            a.updates.push_back(std::move(v));
        }
        // The ids are resolved now, against the data as they stand before the import. Rows that an
        // earlier action of the same request is to insert are therefore not found.
        a.ids = FilterIds(t, filter, "Update");
        // The id may be sent along if it changes nothing. "12" passes when the filter selects
        // exactly row 12; it is refused when rows 12 and 13 are selected, and so is an id with no
        // value.
        for (const std::string& id : idValues)
            if (a.ids.size() != 1 || id != std::to_string(a.ids.front()))
                throw RequestFault{"The property '" + t.table->FidColumn() + "' of '" +
                                   t.exposedName +
                                   "' is the feature's id, which the data keep themselves."};
        // An Update that sends nothing but the id gets past the check above and is stopped here.
        if (a.updates.empty()) throw RequestFault{"An Update changes no property."};
        AddIds(t, a);
        request_.actions.push_back(std::move(a));
        geometry_ = saved;
    }

    void ReadDelete(xmlNode* del) {
        // As for an Update, the prefix has to be checked before Table drops it.
        CheckWrittenName(del, Attribute(del, "typeName"), "feature type");
        TableInfo& t = Table(Attribute(del, "typeName"));
        xmlNode* filter = nullptr;
        for (xmlNode* child = kwxml::FirstElementChild(del); child;
             child = kwxml::NextElementSibling(child))
            if (LocalName(child) == "Filter") filter = child;
        Action a;
        a.kind = transactionActionDelete;
        a.classIndex = t.classIndex;
        // Like those of an Update, the ids are fixed while reading; a row deleted by someone else
        // before the import then shows up there as a conflict.
        a.ids = FilterIds(t, filter, "Delete");
        AddIds(t, a);
        request_.actions.push_back(std::move(a));
    }

    // Collects the ids per class and kind, the kind being the index into the three sets. Inserts
    // do not pass here, as their ids are unknown until RecordInsertedIds supplies them.
    void AddIds(TableInfo& t, const Action& a) {
        IIdSet* set = request_.classes[t.classIndex].ids[a.kind].Get();
        for (LONG id : a.ids) set->Add(id);
    }

    static bool IsIdElement(const std::string& name) {
        return name == "FeatureId" || name == "GmlObjectId" || name == "ResourceId";
    }

    // The object ids the filter selects: those an id filter names, each an existing feature of
    // the table, or the rows any other filter selects (none is no fault).
    std::vector<LONG> FilterIds(TableInfo& t, xmlNode* filter, const char* action) {
        // Without a filter the action would concern every row, so it is refused instead.
        if (!filter)
            throw RequestFault{std::string("A ") + action +
                               " needs a filter naming the features it changes."};
        // A filter of another vocabulary is no filter the service reads (GetFeature refuses
        // it too); its ids must not select rows.
        const std::string filterNamespace = NamespaceOf(filter);
        if (!IsFilterNamespace(filterNamespace))
            throw RequestFault{std::string("The filter of a ") + action +
                               " is not in the filter encoding's namespace ('" +
                               filterNamespace.substr(0, 80) + "')."};
        xmlNode* first = kwxml::FirstElementChild(filter);
        // The first child decides how the filter is read. If it is not an id element, the whole
        // filter is translated into a query; otherwise all children must be id elements. A filter
        // without children falls through to the second way and is refused as naming no feature.
        if (first && !IsIdElement(LocalName(first))) {
            FilterSelection selected =
                SelectFilteredRows(filter, t.table.Get(), names_, t.nameObject.Get(), t.exposedName,
                                   t.definitionQuery, context_, flags_);
            if (!selected.error.empty())
                throw RequestFault{std::string("The filter of a ") + action + " on '" +
                                   t.exposedName + "' is refused. " + selected.error};
            // A member of a local variable is not moved implicitly on return, so without std::move
            // the ids would be copied.
            return std::move(selected.ids);
        }
        std::vector<LONG> ids;
        for (xmlNode* id = kwxml::FirstElementChild(filter); id;
             id = kwxml::NextElementSibling(id)) {
            const std::string name = LocalName(id);
            // An id element from another namespace only looks like one of the filter's, so it must
            // not select a row.
            if (NamespaceOf(id) != filterNamespace)
                throw RequestFault{std::string("The filter of a ") + action + " holds '" + name +
                                   "' of another namespace than the filter's."};
            std::string text;
            if (name == "FeatureId") {
                text = Attribute(id, "fid");
            } else if (name == "GmlObjectId") {
                // The attribute is matched by its local name, so gml:id is found under any prefix.
                for (xmlAttr* a = id->properties; a; a = a->next)
                    if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), "id") == 0)
                        text = Text(reinterpret_cast<xmlNode*>(a));
            } else if (name == "ResourceId") {
                text = Attribute(id, "rid");
            } else {
                throw RequestFault{std::string("The filter of a ") + action +
                                   " that names features by their ids (FeatureId, "
                                   "GmlObjectId or ResourceId) holds nothing else, not '" +
                                   name + "'."};
            }
            // Each id is resolved and checked on its own, and a single bad one refuses the whole
            // action.
            ids.push_back(ObjectId(t, Trim(text)));
        }
        if (ids.empty())
            throw RequestFault{std::string("The filter of a ") + action + " names no feature."};
        return ids;
    }

    // Accepts two forms. With class id 3 and type roads, "F3__12" and "roads.12" both lead to row
    // 12, while "F4__12" and "rivers.12" are refused as belonging to another type and a bare "12"
    // as naming none. The row must also be published.
    LONG ObjectId(TableInfo& t, const std::string& featureId) {
        // An id of our own form names its table by the class id; one of another table is not
        // a feature of this one.
        // The "type.oid" form names its type.
        const std::string foreign = "The feature '" + featureId.substr(0, 80) + "' is not a '" +
                                    t.exposedName + "' feature.";
        const size_t sep = featureId.find("__");
        const size_t dot = featureId.rfind('.');
        if (featureId.size() > 1 && featureId[0] == 'F' && sep != std::string::npos) {
            // Takes the characters between the F and the first double underscore: in "F3__12" sep
            // is 2, so one character, "3", is compared.
            if (featureId.substr(1, sep - 1) != std::to_string(t.classId))
                throw RequestFault{foreign};
        } else if (dot == std::string::npos) {
            // A bare number names no type: it could be a row of any of them.
            throw RequestFault{"'" + featureId.substr(0, 80) + "' is not a feature id of '" +
                               t.exposedName + "': an id names its type ('" + t.exposedName +
                               ".1') or is the gml:id the service wrote."};
        } else if (!EQUAL(Unqualify(featureId.substr(0, dot)).c_str(), t.exposedName.c_str())) {
            // The last dot separates the type from the number, so a type name may itself contain
            // dots. A prefix is dropped, and case does not matter.
            throw RequestFault{foreign};
        }
        BString id = BString::FromUtf8(featureId);
        BString number;
        // By now the id is known to name this type; this step extracts the row number from either
        // form.
        if (featureId.empty() || FAILED(GMLUtils::ParseGmlID(id, number.Put())))
            throw RequestFault{"'" + featureId.substr(0, 80) + "' is not a feature id."};
        SetErrorInfo(0, nullptr);
        const LONG oid = static_cast<LONG>(std::strtol(number.Utf8().c_str(), nullptr, 10));
        if (!Published(t, oid))
            throw RequestFault{"The feature '" + featureId.substr(0, 80) + "' of '" +
                               t.exposedName + "' does not exist."};
        return oid;
    }

    // Whether the row exists and is one the layer publishes (inside its definition query): a
    // row outside it is not a feature of the service.
    bool Published(TableInfo& t, LONG oid) {
        // Without a definition query the existence of the row is enough. The feature is fetched
        // just for that test and freed at once.
        if (t.definitionQuery.empty()) {
            OGRFeature* f = t.layer->GetFeature(oid);
            if (f) OGRFeature::DestroyFeature(f);
            return f != nullptr;
        }
        ComPtr<IQueryFilter> filter;
        if (FAILED(KwCreateInstance(CLSID_QueryFilter, filter)) || !filter)
            throw RequestFault{"Out of memory."};
        // Only a number and the configured query reach the where clause.
        filter->put_WhereClause(BString(Utf8ToUtf16(t.table->FidColumn()) + u" = " +
                                        Utf8ToUtf16(std::to_string(oid)) + u" AND (" +
                                        t.definitionQuery + u")")
                                    .Get());
        // For row 12 and the query "STATUS = 1" the clause reads "fid = 12 AND (STATUS = 1)",
        // given an id column named fid. The count is 1 if the row exists and satisfies the query,
        // otherwise 0.
        LONG count = 0;
        if (FAILED(t.table->RowCount(filter.Get(), &count)))
            throw RequestFault{"The definition query of '" + t.exposedName +
                               "' cannot be evaluated."};
        SetErrorInfo(0, nullptr);
        return count == 1;
    }

    Request& request_;
    IWFSNameManager2* names_;
    // A private copy whose default reference system changes while an Insert or Update with a
    // srsName is being read.
    GeometryContext geometry_;
    IPropertySet* context_;
    IXMLFlags* flags_;
    std::string serviceNamespace_;  // empty: names are not checked against it
    // Keyed by the type name as requested, without prefix. Methods keep references to its elements
    // while they read, so entries are added but not removed.
    std::map<std::string, TableInfo> tables_;
};

HRESULT Fault(const std::string& text) {
    return gdb::ReportError(E_INVALIDARG, IidOf<ITransactionReader>(), text);
}

}  // namespace

HRESULT TransactionReader::Read(BSTR path, IUnknown* nameManager, IPropertySet* context,
                                IXMLFlags* flags) {
    // Clears the earlier result before anything can fail, so after an unsuccessful Read the object
    // holds no request and not the previous one.
    request_.reset();
    faultLocator_.clear();
    if (SysStringLen(path) == 0 || !nameManager) return E_INVALIDARG;
    ComPtr<IWFSNameManager2> names = ComPtr<IUnknown>(nameManager).As<IWFSNameManager2>();
    if (!names) return E_NOINTERFACE;

    // Opened in binary mode so that the size found by seeking equals the number of bytes read.
    std::ifstream file(BstrToUtf8(path), std::ios::binary);
    if (!file) return Fault("The Transaction request cannot be read.");
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0) return Fault("The Transaction request cannot be read.");
    // Checked before the buffer is allocated, so an oversized file costs no memory. The shift
    // turns bytes into megabytes for the message: 10485760 >> 20 is 10.
    if (size_t(size) > kMaxTransactionRequestBytes)
        return Fault("The Transaction request is larger than " +
                     std::to_string(kMaxTransactionRequestBytes >> 20) +
                     " MB; send the edits in several requests.");
    std::string bytes(size_t(size), '\0');
    file.seekg(0);
    file.read(bytes.data(), size);
    kwxml::ParseResult parsed = kwxml::ParseBytes(bytes.data(), bytes.size(), "UTF-8", false);
    if (!parsed.doc)
        return Fault("The Transaction request is not well-formed XML: " + parsed.message +
                     (parsed.line ? " (line " + std::to_string(parsed.line) + ")" : ""));

    // The settings for reading geometries; missing context entries and flags give 0 and false. An
    // action's srsName is added later by the DocumentReader.
    GeometryContext geometry;
    geometry.defaultAxisOrder = IntProperty(context, u"defaultAxisOrder", 0);
    geometry.axisOrderFromSrsFormat = Flag(flags, u"determineAOFromSRSFormat");
    geometry.zDefaults = Flag(flags, u"EnableZDefaults");
    geometry.zDefault = NumberProperty(context, u"ZDefaultValue", 0);

    // Built apart from the member, so that a fault halfway through discards it with everything
    // read so far.
    auto request = std::make_shared<Request>();
    // The exceptions used inside the reader are turned into result codes here, because callers of
    // this interface expect an HRESULT. The parsed document has to stay alive during the walk,
    // which works on its nodes directly.
    try {
        DocumentReader reader(*request, names.Get(), geometry, context, flags);
        reader.ReadRoot(xmlDocGetRootElement(parsed.doc.get()));
    } catch (const RequestFault& fault) {
        faultLocator_ = fault.locator;
        return Fault(fault.text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Lock ids are still read when locks are switched off, then dropped, so get_LockId answers
    // with an empty string.
    if (Flag(flags, u"NoLocks")) request->lockId.clear();
    request_ = std::move(request);
    return S_OK;
}

// Ignores case, unlike ClassIndex. The pointer leads into the request's vector and is valid only
// while that request is held; null means that the request does not touch the class.
TouchedClass* TransactionReader::FindClass(std::u16string_view datasetName) {
    if (!request_) return nullptr;
    const std::string name = Utf16ToUtf8(datasetName);
    for (auto& c : request_->classes)
        if (EQUAL(c.datasetName.c_str(), name.c_str())) return &c;
    return nullptr;
}

HRESULT TransactionReader::GetIds(BSTR className, LONG kind, IIdSet** ids) {
    if (!ids) return E_POINTER;
    *ids = nullptr;
    // The kind serves as an index into an array of three, so it has to be checked first.
    if (kind < 0 || kind > 2) return E_INVALIDARG;
    if (TouchedClass* c = FindClass(BstrView(className))) {
        *ids = c->ids[kind].Get();
        (*ids)->AddRef();
        return S_OK;
    }
    // A class the request does not touch has no ids, which is answered with a new empty set and
    // not an error.
    ComPtr<IIdSet> empty;
    HRESULT hr = KwCreateInstance(CLSID_IdSet, empty);
    if (FAILED(hr)) return hr;
    *ids = empty.Detach();
    return S_OK;
}

// Names the type or property behind the last failed Read. It is empty after a success, and also
// after a fault that carries no locator.
HRESULT TransactionReader::get_Locator(BSTR* locator) {
    if (!locator) return E_POINTER;
    *locator = SysAllocStringUtf8(faultLocator_);
    return S_OK;
}

// Gives an empty string both when the request has no lock id and when nothing has been read.
HRESULT TransactionReader::get_LockId(BSTR* lockId) {
    if (!lockId) return E_POINTER;
    *lockId = SysAllocStringUtf8(request_ ? request_->lockId : std::string());
    return S_OK;
}

// Brings in the ids known only after the import. The given set replaces the empty one made while
// reading, so GetIds returns it for inserts from then on; a class outside the request is refused.
HRESULT TransactionReader::RecordInsertedIds(BSTR className, IUnknown* ids) {
    ComPtr<IIdSet> set = ids ? ComPtr<IUnknown>(ids).As<IIdSet>() : nullptr;
    if (!set) return E_INVALIDARG;
    TouchedClass* c = FindClass(BstrView(className));
    if (!c) return E_INVALIDARG;
    c->ids[transactionActionInsert] = set;
    return S_OK;
}

// Lists the classes in the order in which the request first used them, leaving out those without a
// dataset name. Before a successful Read the list is empty.
HRESULT TransactionReader::get_Classes(IEnumDatasetName** classes) {
    if (!classes) return E_POINTER;
    *classes = nullptr;
    auto* list = new (std::nothrow) gdb::DatasetNameEnum();
    if (!list) return E_OUTOFMEMORY;
    if (request_)
        for (auto& c : request_->classes)
            if (c.name) list->Add(c.name.Get());
    *classes = list;
    return S_OK;
}

KW_PLATFORM_CLASS(TransactionReader, CLSID_TransactionReader, u"vornPlatform.TransactionReader");

}  // namespace transaction

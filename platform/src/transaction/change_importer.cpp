// ChangeImporter: applies a change set's actions, in request order, to the tables of the
// workspace whose edit session the caller opened. Nothing here commits: a failure leaves the
// session to discard what earlier actions did.
#include <cstring>

#include "gdb/gdb_error.h"
#include "gdb/ogr_table.h"
#include "gdb/ogr_workspace.h"
#include "transaction/change_set.h"

#include <ogrsf_frmts.h>

namespace transaction {

namespace {

HRESULT ImportError(HRESULT hr, const std::string& text) {
    return gdb::ReportError(hr, IidOf<IChangeImporter>(), text);
}

// A write another writer stood in the way of is a save conflict, which may succeed again.
HRESULT WriteError(const gdb::GdalErrorScope& errors, const std::string& text) {
    // The message GDAL left decides the code: a conflict with another writer gets its own, so that
    // a caller can tell it from a refusal that would repeat.
    return ImportError(gdb::IsWriteConflict(errors.Message()) ? GDB_E_SAVE_CONFLICT : E_FAIL,
                       text + errors.Message());
}

// Writes one checked value into a feature. The order of the cases matters: a geometry has no
// column name to look up, and a null must be handled before its empty text could be stored as a
// value.
void SetValue(OGRFeature& feature, const PropertyValue& value) {
    if (value.geometryField) {
        // SetGeometryDirectly takes ownership of what it gets, while the request keeps its own
        // geometry. An Update writes the same value to every selected row, so each feature needs
        // its own clone.
        feature.SetGeometryDirectly(value.isNull || !value.geometry ? nullptr
                                                                    : value.geometry->clone());
        return;
    }
    const int index = feature.GetFieldIndex(value.column.c_str());
    if (index < 0) return;
    if (value.isNull) {
        feature.SetFieldNull(index);
        return;
    }
    OGRFieldDefn* defn = feature.GetFieldDefnRef(index);
    // OGR keeps booleans as integers with a subtype, and converting the text "true" to an integer
    // would give 0. Hence "true" and "1" are mapped to 1 here and other text to 0.
    if (defn->GetType() == OFTInteger && defn->GetSubType() == OFSTBoolean) {
        feature.SetField(index, value.text == "true" || value.text == "1" ? 1 : 0);
        return;
    }
    feature.SetField(index, value.text.c_str());
}

// A list of class names with their id sets. Next copies the name and adds a reference to the set
// for the caller; at the end it returns S_FALSE with both outputs null.
class InsertedIdEnum final : public KwObject<IEnumInsertedIds> {
  public:
    void Add(const BString& name, IIdSet* ids) { items_.push_back({name, ComPtr<IIdSet>(ids)}); }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Next(BSTR* className, IUnknown** ids) override {
        if (!className || !ids) return E_POINTER;
        *className = nullptr;
        *ids = nullptr;
        if (next_ >= items_.size()) return S_FALSE;
        const auto& item = items_[next_++];
        *className = item.first.Copy();
        *ids = item.second.Get();
        (*ids)->AddRef();
        return S_OK;
    }

  private:
    std::vector<std::pair<BString, ComPtr<IIdSet>>> items_;
    size_t next_ = 0;
};

}  // namespace

// Two kinds of bad outcome are kept apart: a row that has vanished returns S_OK with *conflict
// set, anything else a failure code. Either way the loop stops at once and later actions are not
// applied. The four LONG options are ignored.
HRESULT ChangeImporter::Import(IUnknown* workspaceName, IUnknown* changeSet, LONG, LONG, LONG, LONG,
                               VARIANT_BOOL* conflict) {
    if (!conflict) return E_POINTER;
    *conflict = VARIANT_FALSE;
    // Cleared first, so that an import that fails or conflicts does not report the ids of an
    // earlier one.
    inserted_.clear();
    ComPtr<IWorkspaceName> name =
        workspaceName ? ComPtr<IUnknown>(workspaceName).As<IWorkspaceName>() : nullptr;
    ComPtr<IChangeSetContent> content =
        changeSet ? ComPtr<IUnknown>(changeSet).As<IChangeSetContent>() : nullptr;
    // The parsed request is reachable only through this module's own ChangeSet class, so another
    // implementation of the interface is refused.
    auto* set = dynamic_cast<ChangeSet*>(content.Get());
    if (!name || !set || !set->Content()) return E_INVALIDARG;
    ComPtr<IUnknown> opened;
    HRESULT hr = name->OpenWorkspace(opened.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IWorkspace> asWorkspace = opened.As<IWorkspace>();
    auto* workspace = dynamic_cast<gdb::OgrWorkspace*>(asWorkspace.Get());
    if (!workspace) return ImportError(E_INVALIDARG, "The workspace cannot be edited.");
    VARIANT_BOOL editing = VARIANT_FALSE;
    if (FAILED(workspace->IsBeingEdited(&editing)) || !editing)
        return ImportError(E_FAIL, "Changes are imported only inside an edit session.");

    const Request& request = *set->Content();
    // One slot per class, created at the first insert. With actions on classes 0, 1 and 0 again,
    // the ids of the first and third action end up together in newIds[0].
    std::vector<ComPtr<IIdSet>> newIds(request.classes.size());
    for (const Action& action : request.actions) {
        const TouchedClass& touched = request.classes[action.classIndex];
        ComPtr<gdb::OgrTable> table;
        hr = workspace->OpenShared(Utf8ToUtf16(touched.datasetName), table);
        if (FAILED(hr)) return hr;
        OGRLayer* layer = table->Layer();
        // Must exist before the writes below, because WriteError takes GDAL's message from it.
        gdb::GdalErrorScope errors;
        if (action.kind == transactionActionInsert) {
            ComPtr<IIdSet>& ids = newIds[action.classIndex];
            if (!ids && FAILED(hr = KwCreateInstance(CLSID_IdSet, ids))) return hr;
            for (const auto& values : action.features) {
                OGRFeature feature(layer->GetLayerDefn());
                for (const auto& value : values) SetValue(feature, value);
                if (layer->CreateFeature(&feature) != OGRERR_NONE)
                    return WriteError(errors,
                                      "A new '" + touched.datasetName + "' feature was refused: ");
                // CreateFeature has stored the id the data assigned in the feature, so it can be
                // read only after the call.
                ids->Add(static_cast<LONG>(feature.GetFID()));
            }
        } else if (action.kind == transactionActionUpdate) {
            for (LONG id : action.ids) {
                OGRFeature* found = layer->GetFeature(id);
                // The reader found this row when it resolved the filter; if it is gone now, it was
                // removed since, which is a conflict and not an error.
                if (!found) {
                    *conflict = VARIANT_TRUE;
                    return S_OK;
                }
                // GetFeature gives the caller ownership. The deleter frees the feature on the
                // error return as well as at the end of each turn.
                std::unique_ptr<OGRFeature, void (*)(OGRFeature*)> feature(
                    found, [](OGRFeature* f) { OGRFeature::DestroyFeature(f); });
                // The feature was read whole and just the named columns change, so the write keeps
                // the other values.
                for (const auto& value : action.updates) SetValue(*feature, value);
                if (layer->SetFeature(feature.get()) != OGRERR_NONE)
                    return WriteError(errors, "The '" + touched.datasetName + "' feature " +
                                                  std::to_string(id) + " cannot be updated: ");
            }
        } else {
            for (LONG id : action.ids) {
                OGRErr err = layer->DeleteFeature(id);
                // A missing row is told apart from a failed delete: the first is a conflict, the
                // second an error with GDAL's message.
                if (err == OGRERR_NON_EXISTING_FEATURE) {
                    *conflict = VARIANT_TRUE;
                    return S_OK;
                }
                if (err != OGRERR_NONE)
                    return WriteError(errors, "The '" + touched.datasetName + "' feature " +
                                                  std::to_string(id) + " cannot be deleted: ");
            }
        }
    }
    // Filled after the last action has succeeded, in the order of the classes and not of the
    // actions; classes without inserts are left out.
    for (size_t i = 0; i < newIds.size(); ++i)
        if (newIds[i])
            inserted_.push_back({BString::FromUtf8(request.classes[i].datasetName), newIds[i]});
    return S_OK;
}

// Each call builds a new enumerator with its own position over the same id sets. Before a
// successful import it is simply empty.
HRESULT ChangeImporter::get_InsertedIds(IEnumInsertedIds** ids) {
    if (!ids) return E_POINTER;
    auto* list = new (std::nothrow) InsertedIdEnum();
    if (!list) return E_OUTOFMEMORY;
    for (const auto& item : inserted_) list->Add(item.className, item.ids.Get());
    *ids = list;
    return S_OK;
}

KW_PLATFORM_CLASS(ChangeImporter, CLSID_ChangeImporter, u"vornPlatform.ChangeImporter");

}  // namespace transaction

// QueryFilter and SpatialFilter: one class; the plain query filter does not answer
// ISpatialFilter.
#include <utility>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "gdb/field_descriptor.h"
#include "gdb/query_filter.h"

namespace gdb {

namespace {

// One implementation holds the state of both filter classes. The constructor's flag is read only
// in FindInterface, so a plain query filter carries the geometry members too, but refuses a
// request for ISpatialFilter.
class FilterBase : public KwObject<ISpatialFilter, IQueryFilterDefinition, IQueryFilterRowWindow> {
  public:
    explicit FilterBase(bool spatial) : spatial_(spatial) {}

    HRESULT get_SubFields(BSTR* out) override { return subFields_.CopyTo(out); }
    // A null or zero-length string selects all fields: SysStringLen gives 0 for both, and the list
    // goes back to "*" instead of becoming empty.
    HRESULT put_SubFields(BSTR subFields) override {
        subFields_ = SysStringLen(subFields) ? BString(BstrView(subFields)) : BString(u"*");
        return S_OK;
    }
    // Adding to "*" narrows the list instead of extending it: on a new filter, AddField("A")
    // leaves "A", and AddField("B") then leaves "A,B". An empty name is refused, so no empty item
    // gets in this way.
    HRESULT AddField(BSTR name) override {
        std::u16string_view n = BstrView(name);
        if (n.empty()) return E_INVALIDARG;
        std::u16string_view current = subFields_.View();
        if (current == u"*" || current.empty()) {
            subFields_ = BString(n);
            return S_OK;
        }
        // Already listed (without case): nothing to add.
        size_t start = 0;
        // The last item has no comma after it, so the end of the text stands in for one. For "A,B"
        // the items start at 0 and 2; then start becomes 4, past the size of 3, and the loop ends.
        while (start <= current.size()) {
            size_t comma = current.find(u',', start);
            if (comma == std::u16string_view::npos) comma = current.size();
            std::u16string_view item = current.substr(start, comma - start);
            while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
            while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
            if (SameName(item, n)) return S_OK;
            start = comma + 1;
        }
        // The new list is built in its own string because current is only a view into subFields_,
        // which the assignment below replaces.
        std::u16string joined(current);
        joined += u',';
        joined += n;
        subFields_ = BString(joined);
        return S_OK;
    }
    HRESULT get_WhereClause(BSTR* out) override { return where_.CopyTo(out); }
    HRESULT put_WhereClause(BSTR where) override {
        where_ = BString(BstrView(where));
        return S_OK;
    }
    // A field without an entry is no error: the caller gets S_OK and a null reference.
    HRESULT get_OutputSpatialReference(BSTR fieldName, ISpatialReference** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (auto& [name, sr] : outputSr_)
            if (SameName(name.View(), BstrView(fieldName))) return sr.CopyTo(out);
        return S_OK;
    }
    HRESULT put_OutputSpatialReference(BSTR fieldName, ISpatialReference* sr) override {
        // Replacing the entry of a name already present keeps one entry per field, which the
        // getter relies on, as it stops at the first match. A null reference is stored like any
        // other and does not remove the entry.
        for (auto& [name, current] : outputSr_) {
            if (SameName(name.View(), BstrView(fieldName))) {
                current = ComPtr<ISpatialReference>(sr);
                return S_OK;
            }
        }
        outputSr_.emplace_back(BString(BstrView(fieldName)), ComPtr<ISpatialReference>(sr));
        return S_OK;
    }
    HRESULT get_Geometry(IGeometry** out) override {
        if (!out) return E_POINTER;
        geometry_.CopyTo(out);
        // S_FALSE tells a caller that no geometry has been set, without making it a failure.
        return geometry_ ? S_OK : S_FALSE;
    }
    HRESULT putref_Geometry(IGeometry* geometry) override {
        geometry_ = ComPtr<IGeometry>(geometry);
        return S_OK;
    }
    HRESULT get_GeometryField(BSTR* out) override { return geometryField_.CopyTo(out); }
    HRESULT put_GeometryField(BSTR name) override {
        geometryField_ = BString(BstrView(name));
        return S_OK;
    }
    HRESULT get_SpatialRel(LONG* out) override {
        if (!out) return E_POINTER;
        *out = relation_;
        return S_OK;
    }
    HRESULT put_SpatialRel(LONG relation) override {
        // Both ends of the range are accepted, so the undefined relation can be stored as well. A
        // refused value leaves the earlier relation in place.
        if (relation < spatialRelUndefined || relation > spatialRelRelation) return E_INVALIDARG;
        relation_ = relation;
        return S_OK;
    }
    HRESULT get_SpatialRelDescription(BSTR* out) override { return pattern_.CopyTo(out); }
    HRESULT put_SpatialRelDescription(BSTR pattern) override {
        pattern_ = BString(BstrView(pattern));
        return S_OK;
    }
    HRESULT get_PostfixClause(BSTR* out) override { return postfix_.CopyTo(out); }
    HRESULT put_PostfixClause(BSTR clause) override {
        postfix_ = BString(BstrView(clause));
        return S_OK;
    }

    HRESULT get_RowWindow(LONG* offset, LONG* limit) override {
        if (!offset || !limit) return E_POINTER;
        *offset = offset_;
        *limit = limit_;
        return S_OK;
    }
    HRESULT put_RowWindow(LONG offset, LONG limit) override {
        // The smallest limit is -1, which is also the initial value; a limit of 0 is accepted.
        // Both numbers are checked before either is stored, so a refused call leaves the old
        // window whole.
        if (offset < 0 || limit < -1) return E_INVALIDARG;
        offset_ = offset;
        limit_ = limit;
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID iid) override {
        // IQueryFilter is reached through ISpatialFilter and is not in the KwObject list above, so
        // it needs its own answer here.
        if (iid == IidOf<IQueryFilter>())
            return static_cast<IQueryFilter*>(static_cast<ISpatialFilter*>(this));
        // This must come before the call to the base class, whose interface list includes
        // ISpatialFilter whatever the flag says.
        if (iid == IidOf<ISpatialFilter>() && !spatial_) return nullptr;
        return KwObject::FindInterface(iid);
    }

  private:
    bool spatial_;
    BString subFields_{u"*"};
    BString where_{u""};
    BString postfix_{u""};
    std::vector<std::pair<BString, ComPtr<ISpatialReference>>> outputSr_;
    ComPtr<IGeometry> geometry_;
    BString geometryField_{u""};
    // Intersects unless told otherwise: what a spatial filter with only a geometry means.
    LONG relation_ = spatialRelIntersects;
    BString pattern_{u""};
    LONG offset_ = 0;
    LONG limit_ = -1;
};

class QueryFilter final : public FilterBase {
  public:
    QueryFilter() : FilterBase(false) {}
};

class SpatialFilter final : public FilterBase {
  public:
    SpatialFilter() : FilterBase(true) {}
};

}  // namespace

KW_PLATFORM_CLASS(QueryFilter, CLSID_QueryFilter, u"vornPlatform.QueryFilter");
KW_PLATFORM_CLASS(SpatialFilter, CLSID_SpatialFilter, u"vornPlatform.SpatialFilter");

}  // namespace gdb

// PointArray, PathArray and GeometryArray: ordered lists of references, with a Z flag.
#include <vector>

#include "com/kw_object.h"
#include "geometry/all.h"

namespace geometry_impl {
namespace {

// One implementation for the three array classes below, which differ in interface and item type.
// Items are held by ComPtr, so the array keeps its own reference until an item is removed; null
// items are refused, and the same item may be added twice.
template <class Array, class Item>
class ArrayObject : public KwObject<Array, IZAware> {
  public:
    HRESULT get_Count(LONG* out) override {
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Element(LONG index, Item** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // *out is already null at this point, so a bad index leaves the caller with null.
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
        return items_[index].CopyTo(out);
    }
    HRESULT Add(Item* item) override {
        if (!item) return E_POINTER;
        items_.emplace_back(item);
        return S_OK;
    }
    HRESULT Insert(LONG index, Item* item) override {
        if (!item) return E_POINTER;
        // Unlike in get_Element and Remove, an index equal to the count is valid and appends: with
        // 3 items, 3 is accepted and 4 is not.
        if (index < 0 || static_cast<size_t>(index) > items_.size()) return E_INVALIDARG;
        items_.insert(items_.begin() + index, ComPtr<Item>(item));
        return S_OK;
    }
    HRESULT Remove(LONG index) override {
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    HRESULT RemoveAll() override {
        // Drops the array's references; objects held elsewhere live on.
        items_.clear();
        return S_OK;
    }
    HRESULT get_ZAware(VARIANT_BOOL* out) override {
        if (!out) return E_POINTER;
        *out = zAware_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_ZAware(VARIANT_BOOL value) override {
        // Sets the array's own flag; the items are not touched.
        zAware_ = value != VARIANT_FALSE;
        return S_OK;
    }

  private:
    std::vector<ComPtr<Item>> items_;
    bool zAware_ = false;
};

class PointArray final : public ArrayObject<IPointArray, IPoint> {};
class PathArray final : public ArrayObject<IPathArray, IPath> {};
class GeometryArray final : public ArrayObject<IGeometryArray, IGeometry> {};

KW_PLATFORM_CLASS(PointArray, CLSID_PointArray, u"Ostrel.Platform.PointArray");
KW_PLATFORM_CLASS(PathArray, CLSID_PathArray, u"Ostrel.Platform.PathArray");
KW_PLATFORM_CLASS(GeometryArray, CLSID_GeometryArray, u"Ostrel.Platform.GeometryArray");

}  // namespace
}  // namespace geometry_impl

// SimpleEnumerator: an enumerator over a private copy of a list of interface pointers, each held
// with one reference. Made with new; not in the object map.
#pragma once

#include <vector>

#include "com/types.h"
#include "module/com_class.h"

template <class Enum, class Item>
class SimpleEnumerator final : public ComClass<SimpleEnumerator<Enum, Item>, Enum> {
  public:
    static constexpr const OLECHAR* kClassName = u"ENUM_TYPE";

    SimpleEnumerator(const std::vector<ComPtr<Item>>& items, IUnknown* owner = nullptr)
        : ComClass<SimpleEnumerator<Enum, Item>, Enum>(nullptr), items_(items), owner_(owner) {}

    HRESULT Next(Item** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (cursor_ >= items_.size()) return S_FALSE;
        return items_[cursor_++].CopyTo(item);
    }
    HRESULT Reset() override {
        cursor_ = 0;
        return S_OK;
    }

  private:
    std::vector<ComPtr<Item>> items_;
    ComPtr<IUnknown> owner_;
    size_t cursor_ = 0;
};

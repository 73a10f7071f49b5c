// StringArray: an ordered array of owned texts.
#pragma once

#include <vector>

#include "core/string.h"

class StringArray {
  public:
    long Count() const { return static_cast<long>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    const String& operator[](long i) const { return items_[static_cast<size_t>(i)]; }
    String& operator[](long i) { return items_[static_cast<size_t>(i)]; }
    void Add(String s) { items_.push_back(std::move(s)); }
    void RemoveAt(long i) { items_.erase(items_.begin() + i); }
    void Clear() { items_.clear(); }
    // Index of the first item equal to text, or -1.
    long Find(std::u16string_view text, bool ignoreCase = false) const;
    // The items joined with separator between them.
    String Join(std::u16string_view separator) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<String> items_;
};

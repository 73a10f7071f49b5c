// An IStream over bytes held in memory, the base of the platform's memory streams.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "com/stream.h"

// Keeps the content in data_ and one position, pos_, that Read, Write, Seek and CopyTo share. The
// position may lie past the end: Read then returns no bytes, and Write first fills the gap with
// zeros. One of Interfaces must derive from IStream.
template <class... Interfaces>
class KwMemoryStream : public KwObject<Interfaces...> {
  public:
    HRESULT Read(void* buf, ULONG cb, ULONG* read) override {
        if (read) *read = 0;
        if (!buf && cb) return STG_E_INVALIDPOINTER_;
        size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
        size_t n = std::min<size_t>(cb, avail);
        if (n) std::memcpy(buf, data_.data() + pos_, n);
        pos_ += n;
        if (read) *read = ULONG(n);
        // A short read still delivers its bytes: with 10 held, position 8 and cb 4, two are copied
        // and S_FALSE is returned.
        return n < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* buf, ULONG cb, ULONG* written) override {
        if (written) *written = 0;
        if (!buf && cb) return STG_E_INVALIDPOINTER_;
        if (pos_ > data_.size()) data_.resize(pos_, '\0');
        // Overwrites what exists and appends the rest: at position 8 of 10, writing 5 bytes
        // replaces 2, adds 3 and leaves size and position at 13.
        size_t overlap = std::min<size_t>(cb, data_.size() - pos_);
        std::memcpy(data_.data() + pos_, buf, overlap);
        data_.append(static_cast<const char*>(buf) + overlap, cb - overlap);
        pos_ += cb;
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override {
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? int64_t(pos_)
                       : origin == STREAM_SEEK_END ? int64_t(data_.size())
                                                   : -1;
        // Catches an unknown origin, which was given the base -1.
        if (base < 0) return STG_E_INVALIDFUNCTION;
        if (base + move < 0) return STG_E_INVALIDFUNCTION;
        pos_ = size_t(base + move);
        if (newPosition) *newPosition = pos_;
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        // The position is not moved, so after shrinking it can lie past the end.
        data_.resize(size_t(size), '\0');
        return S_OK;
    }
    HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* read, uint64_t* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        if (!dest) return STG_E_INVALIDPOINTER_;
        size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
        // Limits the request to the bytes that remain, so a huge cb means "to the end".
        size_t n = size_t(std::min<uint64_t>(cb, avail));
        ULONG done = 0;
        HRESULT hr = dest->Write(data_.data() + pos_, ULONG(n), &done);
        pos_ += n;
        if (read) *read = n;
        if (written) *written = done;
        return hr;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* out, DWORD) override {
        if (!out) return STG_E_INVALIDPOINTER_;
        // No name is supplied, so the caller has none to free.
        out->pwcsName = nullptr;
        out->type = 2;  // a stream
        out->cbSize = data_.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  protected:
    static constexpr HRESULT STG_E_INVALIDPOINTER_ = static_cast<HRESULT>(0x80030009u);
    void* FindInterface(REFIID iid) override {
        // The listed interfaces come first; the stream bases they derive from are answered below.
        if (void* found = KwObject<Interfaces...>::FindInterface(iid)) return found;
        if (iid == IidOf<IStream>() || iid == IidOf<ISequentialStream>())
            return static_cast<IStream*>(this);
        return nullptr;
    }
    void Replace(std::string bytes) {
        data_ = std::move(bytes);
        // Rewinds, since the old position has no meaning in the new content.
        pos_ = 0;
    }

    std::string data_;
    size_t pos_ = 0;
};

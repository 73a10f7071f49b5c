// OutputBuffer: a response stream in the caller's memory that spills into a file.
#include "core/output_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "com/kw_object.h"
#include "com/stream_window.h"
#include "core/bstring.h"
#include "core/request_deadline.h"

namespace {

// Collects a response as a stream, first in a fixed block of memory and, once a write or resize
// does not fit there, in a file at the spill path. Attach supplies the memory and path, Restart
// reuses them for new output, and GetResult tells the caller which of the two holds the bytes.
// Writers may also fill the offered window directly, without calling Write; the guard at the start
// of an operation turns those bytes into position and size before anything else looks at them. One
// process-wide limit caps the size that Write and SetSize accept.
constexpr DWORD kStreamType = 2;                                    // STGTY_STREAM
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070u);  // STG_E_MEDIUMFULL

// In bytes and shared by all buffers: 2048 shifted left by 20 is 2 GiB. Relaxed access is enough
// because the number guards no other data.
std::atomic<uint64_t> g_answerLimit{uint64_t(2048) << 20};

// A request whose answer outgrows the limit ends: the disk is not for one client to fill.
HRESULT AnswerTooLarge() {
    // Shifting right by 20 turns bytes into whole megabytes, so the default limit reads as 2048 in
    // the message.
    const uint64_t mb = g_answerLimit.load(std::memory_order_relaxed) >> 20;
    EndRequest(u"The answer is larger than this server gives (" + Utf8ToUtf16(std::to_string(mb)) +
               u" MB); ask for fewer features.");
    return kMediumFull;
}

// A limit of 0 means unlimited, and a size exactly equal to the limit still passes.
bool PastLimit(uint64_t size) {
    const uint64_t limit = g_answerLimit.load(std::memory_order_relaxed);
    return limit != 0 && size > limit;
}

class OutputBuffer final : public KwObject<IStream, IOutputBuffer, IStreamWindow> {
  public:
    ~OutputBuffer() override { CloseFile(); }

    StreamWindow* Window() override { return &window_; }

    // ISequentialStream / IStream
    HRESULT Read(void* buf, ULONG cb, ULONG* read) override {
        WindowGuard guard(this);
        if (read) *read = 0;
        if (!buf && cb) return E_POINTER;
        // Seek may leave the position past the end; the subtraction would then wrap around, so
        // nothing counts as available and the read returns S_FALSE with 0 bytes.
        uint64_t avail = pos_ < size_ ? size_ - pos_ : 0;
        ULONG n = static_cast<ULONG>(std::min<uint64_t>(cb, avail));
        if (n) {
            if (file_) {
                if (!SeekFile(false) || std::fread(buf, 1, n, file_) != n)
                    return FileFault(STG_E_READFAULT);
                filePos_ += n;
            } else {
                std::memcpy(buf, mem_ + pos_, n);
            }
        }
        pos_ += n;
        if (read) *read = n;
        return n < cb ? S_FALSE : S_OK;
    }

    HRESULT Write(const void* buf, ULONG cb, ULONG* written) override {
        WindowGuard guard(this);
        if (written) *written = 0;
        if (!buf && cb) return E_POINTER;
        if (cb == 0) return S_OK;
        // Tested before anything is stored, so a refused write leaves position, size and content
        // as they were.
        if (PastLimit(pos_ + cb)) return AnswerTooLarge();
        // With a capacity of 128 and the position at 100, 28 bytes still fit in memory; 29 bytes
        // make the sum 129 and move the output to the file. Once a file is open, even a small
        // write near the start goes there.
        if (!file_ && pos_ + cb <= cap_) {
            // A seek past the end leaves a gap whose bytes were never written, and the memory may
            // hold anything, so the gap is zeroed before it becomes part of the output. In the
            // file branch the file system supplies the zeros.
            if (pos_ > size_) std::memset(mem_ + size_, 0, size_t(pos_ - size_));
            std::memcpy(mem_ + pos_, buf, cb);
        } else {
            HRESULT hr = Spill();
            if (FAILED(hr)) return hr;
            if (!SeekFile(true) || std::fwrite(buf, 1, cb, file_) != cb)
                return FileFault(STG_E_WRITEFAULT);
            filePos_ += cb;
        }
        pos_ += cb;
        size_ = std::max(size_, pos_);
        if (written) *written = cb;
        return S_OK;
    }

    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override {
        WindowGuard guard(this);
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? int64_t(pos_)
                       : origin == STREAM_SEEK_END ? int64_t(size_)
                                                   : -1;
        // An unknown origin gives a base of -1 and is refused here together with any base that
        // does not fit a signed value.
        if (base < 0) return STG_E_INVALIDFUNCTION;
        // The position may not go before the start, but it may go past the end. With 100 bytes, a
        // move of -30 from the end gives 70, and -101 is refused.
        if (move < 0 && -move > base) return STG_E_INVALIDFUNCTION;
        pos_ = uint64_t(base + move);
        if (newPosition) *newPosition = pos_;
        return S_OK;
    }

    // Changes the length only and leaves the position alone, so after shrinking the position can
    // lie past the end. Growth reads as zeros in memory and in the file alike.
    HRESULT SetSize(uint64_t size) override {
        WindowGuard guard(this);
        if (PastLimit(size)) return AnswerTooLarge();
        if (!file_ && size <= cap_) {
            if (size > size_) std::memset(mem_ + size_, 0, size_t(size - size_));
        } else {
            HRESULT hr = Spill();
            if (FAILED(hr)) return hr;
            // Bytes still in the stdio buffer must reach the file before it is cut; flushed later,
            // they could lengthen it again. The cut bypasses stdio, hence the position is marked
            // unknown and the next access seeks.
            std::fflush(file_);
            filePos_ = kUnknownPosition;
            if (::ftruncate(::fileno(file_), off_t(size)) != 0) return STG_E_WRITEFAULT;
        }
        size_ = size;
        return S_OK;
    }

    // Copies from the current position in pieces of up to 64 KiB and stops early, with success, at
    // the end of the output. Read has its own guard; nesting is harmless because taking in the
    // same window twice gives the same position. The counts are updated as it goes, so they are
    // also right for a copy that fails midway.
    HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* read, uint64_t* written) override {
        WindowGuard guard(this);
        if (read) *read = 0;
        if (written) *written = 0;
        if (!dest) return E_POINTER;
        char buf[65536];
        while (cb > 0) {
            ULONG got = 0;
            HRESULT hr = Read(buf, ULONG(std::min<uint64_t>(cb, sizeof buf)), &got);
            if (FAILED(hr)) return hr;
            if (got == 0) break;
            if (read) *read += got;
            ULONG put = 0;
            hr = dest->Write(buf, got, &put);
            if (written) *written += put;
            if (FAILED(hr)) return hr;
            cb -= got;
        }
        return S_OK;
    }

    HRESULT Commit(DWORD) override {
        WindowGuard guard(this);
        if (file_ && std::fflush(file_) != 0) return STG_E_WRITEFAULT;
        return S_OK;
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* out, DWORD flags) override {
        WindowGuard guard(this);
        if (!out) return E_POINTER;
        // The name is given only once a spill file exists; while the output is in memory there is
        // nothing on disk to name.
        out->pwcsName = (flags == STATFLAG_DEFAULT && file_) ? path_.Copy() : nullptr;
        out->type = kStreamType;
        out->cbSize = size_;
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    // IOutputBuffer
    HRESULT Attach(void* memory, LONG size, BSTR spillPath) override {
        WindowGuard guard(this);
        if (size < 0) return E_INVALIDARG;
        // The old file is closed and the old memory forgotten before allocating, so a failed
        // allocation leaves an empty buffer with no capacity and not one pointing at freed memory.
        CloseFile();
        mem_ = nullptr;
        cap_ = size_ = pos_ = 0;
        own_.reset();
        // Null memory with a positive size asks for a block of our own. Null with size 0 leaves no
        // capacity, so the first non-empty write goes straight to the file.
        if (!memory && size > 0) {
            // Left unzeroed: only the bytes written are read, and a zeroed block of megabytes
            // per request would cost more than most answers take to write.
            own_.reset(new (std::nothrow) BYTE[size_t(size)]);
            if (!own_) return E_OUTOFMEMORY;
            memory = own_.get();
        }
        mem_ = static_cast<BYTE*>(memory);
        cap_ = uint64_t(size);
        path_ = BString(BstrView(spillPath));
        size_ = pos_ = 0;
        return S_OK;
    }

    // Keeps the memory and its capacity and drops only the output. Bytes a writer left in the
    // window are taken in by the guard and then dropped with the rest.
    HRESULT Restart(BSTR spillPath) override {
        WindowGuard guard(this);
        CloseFile();
        path_ = BString(BstrView(spillPath));
        size_ = pos_ = 0;
        return S_OK;
    }

    // A byte count above 0 means the output is in memory; 0 means it is in the file at the
    // returned path. The path is returned in both cases, so the count is what tells them apart.
    HRESULT GetResult(BSTR* path, LONG* byteCount) override {
        WindowGuard guard(this);
        if (!path || !byteCount) return E_POINTER;
        *path = nullptr;
        *byteCount = 0;
        // Empty output in memory would also report 0 bytes and be taken for a file, so the file
        // has to exist. This fails when no spill path was given.
        if (!file_ && size_ == 0) {
            // Nothing written: the empty output is served from an empty file.
            HRESULT hr = Spill();
            if (FAILED(hr)) return hr;
        }
        // The caller opens the file by path, so bytes held back in the stdio buffer must be
        // written out first.
        if (file_ && std::fflush(file_) != 0) return STG_E_WRITEFAULT;
        HRESULT hr = path_.CopyTo(path);
        if (FAILED(hr)) return hr;
        // The cast cannot overflow: output in memory is never larger than the capacity, which came
        // from a LONG.
        if (!file_) *byteCount = static_cast<LONG>(size_);
        return S_OK;
    }

    HRESULT GetText(BSTR* text) override {
        WindowGuard guard(this);
        if (!text) return E_POINTER;
        *text = nullptr;
        std::string bytes;
        HRESULT hr = ReadOutput(&bytes);
        if (FAILED(hr)) return hr;
        *text = SysAllocStringUtf8(bytes);
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetBytes(SAFEARRAY** bytes) override {
        WindowGuard guard(this);
        if (!bytes) return E_POINTER;
        *bytes = nullptr;
        std::string content;
        HRESULT hr = ReadOutput(&content);
        if (FAILED(hr)) return hr;
        SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, ULONG(content.size()));
        if (!a) return E_OUTOFMEMORY;
        // Skipped for empty output, where the array may have no data to point to.
        if (!content.empty()) std::memcpy(a->pvData, content.data(), content.size());
        *bytes = a;
        return S_OK;
    }

    HRESULT get_Spilled(VARIANT_BOOL* spilled) override {
        WindowGuard guard(this);
        if (!spilled) return E_POINTER;
        *spilled = file_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT get_Size(uint64_t* size) override {
        WindowGuard guard(this);
        if (!size) return E_POINTER;
        *size = size_;
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID iid) override {
        // ISequentialStream is a base of IStream and not one of the interfaces listed for
        // KwObject, so it is answered here, by way of IStream.
        if (iid == IidOf<ISequentialStream>())
            return static_cast<ISequentialStream*>(static_cast<IStream*>(this));
        return KwObject::FindInterface(iid);
    }

  private:
    // Takes in what a writer put into the window on entry to each operation and offers the room
    // left on leaving it: the memory from the position on, while the output is in memory and the
    // position is not past its end (a gap there must be zeroed first).
    class WindowGuard {
      public:
        explicit WindowGuard(OutputBuffer* b) : b_(b) { b_->TakeWindow(); }
        ~WindowGuard() { b_->OfferWindow(); }
        WindowGuard(const WindowGuard&) = delete;
        WindowGuard& operator=(const WindowGuard&) = delete;

      private:
        OutputBuffer* b_;
    };
    void TakeWindow() {
        // A null start means no window was offered, for instance after spilling, and the position
        // stands as it is.
        if (!window_.next) return;
        // The writer advances next as it fills the window. If it was offered at offset 100 and 20
        // bytes were put in, next is at offset 120, so the position becomes 120 and the size grows
        // to at least that.
        pos_ = uint64_t(window_.next - reinterpret_cast<char*>(mem_));
        size_ = std::max(size_, pos_);
    }
    void OfferWindow() {
        // Once a file is open, a window into memory would collect bytes that never reach the file.
        if (!file_ && mem_ && pos_ <= size_ && pos_ < cap_)
            window_ = {reinterpret_cast<char*>(mem_ + pos_), reinterpret_cast<char*>(mem_ + cap_)};
        else
            window_ = {};
    }

    // The whole output so far; the stream position is kept.
    HRESULT ReadOutput(std::string* bytes) {
        bytes->clear();
        if (!file_) {
            bytes->assign(reinterpret_cast<const char*>(mem_), size_t(size_));
            return S_OK;
        }
        // Pending writes are flushed first, which stdio also requires before switching from
        // writing to reading.
        if (std::fflush(file_) != 0) return STG_E_READFAULT;
        bytes->resize(size_t(size_));
        // Reading from offset 0 moves the stdio stream away from pos_; marking it unknown makes
        // the next Read or Write seek back.
        filePos_ = kUnknownPosition;
        if (size_ && (std::fseek(file_, 0, SEEK_SET) != 0 ||
                      std::fread(bytes->data(), 1, bytes->size(), file_) != bytes->size()))
            return STG_E_READFAULT;
        return S_OK;
    }

    // Moves the output into the spill file; later writes go there.
    HRESULT Spill() {
        // Calling this again is harmless, so callers need not check whether the output has already
        // spilled.
        if (file_) return S_OK;
        if (path_.IsEmpty()) return STG_E_ACCESSDENIED;
        // A link planted at the spill path is not followed.
        int fd =
            ::open(path_.Utf8().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return STG_E_ACCESSDENIED;
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            ::close(fd);
            return STG_E_ACCESSDENIED;
        }
        uint64_t inMemory = std::min(size_, cap_);
        // After the copy, stdio stands at the end of the copied bytes. A writer that was appending
        // has pos_ at the same place, so its next write needs no seek.
        filePos_ = inMemory;
        writing_ = true;
        if (inMemory && std::fwrite(mem_, 1, size_t(inMemory), file_) != inMemory) {
            CloseFile();  // the next attempt starts the file afresh
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }

    // Seeks only when the position moved or the direction changes (stdio needs a seek between
    // reading and writing): a seek flushes the stdio buffer, and writers write in small pieces.
    bool SeekFile(bool forWrite) {
        if (filePos_ == pos_ && writing_ == forWrite) return true;
        if (std::fseek(file_, long(pos_), SEEK_SET) != 0) return false;
        filePos_ = pos_;
        writing_ = forWrite;
        return true;
    }
    // After a short read or write the stdio position cannot be relied on, so it is forgotten and
    // the next access seeks.
    HRESULT FileFault(HRESULT hr) {
        filePos_ = kUnknownPosition;
        return hr;
    }

    // Closes the file but does not delete it: its path may already have been handed out by
    // GetResult.
    void CloseFile() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        filePos_ = kUnknownPosition;
    }

    BYTE* mem_ = nullptr;
    std::unique_ptr<BYTE[]> own_;  // the memory when the caller gives none
    uint64_t cap_ = 0;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    BString path_;
    FILE* file_ = nullptr;
    // Stands for no position at all, so the comparison in SeekFile fails and a seek follows.
    static constexpr uint64_t kUnknownPosition = ~uint64_t(0);
    uint64_t filePos_ = kUnknownPosition;  // where the stdio stream stands
    bool writing_ = true;                  // the stdio stream's last direction
    StreamWindow window_;
};

KW_PLATFORM_CLASS(OutputBuffer, CLSID_OutputBuffer, u"Ostrel.Platform.OutputBuffer");

}  // namespace

// Applies from the next check on, also to buffers already in use; 0 removes the limit. Output
// already stored is not cut.
void KwSetAnswerSizeLimit(uint64_t bytes) {
    g_answerLimit.store(bytes, std::memory_order_relaxed);
}

uint64_t KwAnswerSizeLimit() {
    return g_answerLimit.load(std::memory_order_relaxed);
}

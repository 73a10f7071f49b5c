// DocumentBody: the features of one exporter's document. The text grows in memory and moves to a
// spill file whenever it outgrows the memory limit, so a document of any size holds only one
// limit's worth of memory. The file is removed with the body.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class DocumentBody {
  public:
    static constexpr size_t kDefaultMemoryLimit = size_t(1) << 20;

    explicit DocumentBody(size_t memoryLimit = kDefaultMemoryLimit);
    ~DocumentBody();
    DocumentBody(const DocumentBody&) = delete;
    DocumentBody& operator=(const DocumentBody&) = delete;

    // The folder of the spill file (a new GUID-named file there); the system temporary folder
    // when empty.
    void SetSpillFolder(std::u16string folder) { m_folder = std::move(folder); }

    // From now on the text goes to sink instead of a spill file (what was spilled stays).
    void StreamTo(std::function<bool(const char*, size_t)> sink) { m_sink = std::move(sink); }

    // The text to append to; call Flush between features so it stays small.
    std::string& Text() { return m_text; }
    // Moves the text to the spill file once it is over the limit.
    void Flush() {
        if (m_text.size() >= (m_sink ? kStreamPiece : m_limit)) Spill();
    }
    bool Empty() const { return m_spilled == 0 && m_streamed == 0 && m_text.empty(); }
    uint64_t Size() const { return m_spilled + m_streamed + m_text.size(); }
    // A spill file could not be created or written: the document is incomplete.
    bool Failed() const { return m_failed; }

    // Hands the body to sink in pieces, in order (what went to a stream sink already is not
    // repeated); false when reading the spill file or the sink failed.
    bool WriteTo(const std::function<bool(const char*, size_t)>& sink);

  private:
    void Spill();
    static constexpr size_t kStreamPiece = 256 * 1024;

    size_t m_limit;
    std::string m_text;
    std::u16string m_folder;
    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_spilled = 0;
    uint64_t m_streamed = 0;
    std::function<bool(const char*, size_t)> m_sink;
    bool m_failed = false;
};

// The path of a new file or folder in folder (the system temporary folder when empty): prefix,
// a GUID's 32 hexadecimal digits and suffix. The host's cleaner removes old "_zrt_" files.
std::u16string NewTemporaryPath(std::u16string_view folder, std::u16string_view prefix,
                                std::u16string_view suffix);

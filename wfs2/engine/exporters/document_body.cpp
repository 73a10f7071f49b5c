/*
 * Collects a document in a memory buffer and passes it on in large pieces, either to a stream sink
 * or to a temporary file. Flush in the header decides when a piece is due and calls Spill, which
 * picks the destination. WriteTo then replays the file followed by whatever is still in memory,
 * which keeps the original order.
 */
#include "wfs2/engine/exporters/document_body.h"

#include <vector>

#include "com/bstr.h"
#include "com/types.h"
#include "core/os_dir.h"

namespace {
constexpr size_t kCopyPiece = 64 * 1024;
}

std::u16string NewTemporaryPath(std::u16string_view folder, std::u16string_view prefix,
                                std::u16string_view suffix) {
    std::u16string path(folder);
    if (path.empty()) path = std::u16string(VornOSDir::GetTempPathW().View());
    if (path.empty() || path.back() != u'/') path += u'/';
    path += prefix;
    GUID guid{};
    if (SUCCEEDED(CoCreateGuid(&guid))) {
        for (char16_t c : GuidToU16String(guid))
            if (c != u'-' && c != u'{' && c != u'}') path += c;
    }
    path += suffix;
    return path;
}

DocumentBody::DocumentBody(size_t memoryLimit) : m_limit(memoryLimit) {
    // The extra quarter lets a feature run past the limit before the next Flush without
    // reallocating; a limit of 1 MiB reserves 1.25 MiB.
    m_text.reserve(m_limit + m_limit / 4);
}

DocumentBody::~DocumentBody() {
    if (m_file) std::fclose(m_file);
    if (!m_path.empty()) std::remove(m_path.c_str());
}

void DocumentBody::Spill() {
    // The sink is used only while no spill file is open. Once a file exists, later pieces keep
    // going there, because WriteTo replays the file as one unbroken run.
    if (m_sink && !m_file) {
        if (!m_failed && !m_sink(m_text.data(), m_text.size())) m_failed = true;
        m_streamed += m_text.size();
        m_text.clear();
        return;
    }
    if (m_failed) {
        m_text.clear();
        return;
    }
    if (!m_file) {
        m_path = Utf16ToUtf8(NewTemporaryPath(m_folder, u"_zrt_body", u".xml"));
        m_file = std::fopen(m_path.c_str(), "w+b");
        if (!m_file) {
            m_failed = true;
            m_text.clear();
            return;
        }
    }
    if (std::fwrite(m_text.data(), 1, m_text.size(), m_file) != m_text.size()) m_failed = true;
    // The full size is counted even after a short write, so WriteTo runs out of file data early
    // and returns false.
    m_spilled += m_text.size();
    m_text.clear();
}

bool DocumentBody::WriteTo(const std::function<bool(const char*, size_t)>& sink) {
    if (m_file) {
        if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) return false;
        std::vector<char> piece(kCopyPiece);
        uint64_t left = m_spilled;
        while (left > 0) {
            const size_t n = std::fread(piece.data(), 1, piece.size(), m_file);
            if (n == 0) return false;
            if (!sink(piece.data(), n)) return false;
            left -= n < left ? n : left;
        }
        // Returns to the end so a later Spill appends; C also requires a reposition between
        // reading and writing the same stream.
        std::fseek(m_file, 0, SEEK_END);
    }
    return m_text.empty() || sink(m_text.data(), m_text.size());
}

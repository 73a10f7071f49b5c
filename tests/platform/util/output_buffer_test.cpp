/*
 * Drives an output stream that collects writes in a memory block and moves to a spill file once
 * they no longer fit. The fixture holds two interfaces of one object: bytes go in through stream_,
 * while control_ sets the memory and the path and hands back the result. Attach has to come before
 * the first write. GetResult then gives either the number of bytes in memory or a count of 0,
 * which means the whole output is in the file at the returned path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/file.h"
#include "core/output_buffer.h"
#include "support/temp_registry.h"

namespace {

class OutputBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The object is created as a stream and then asked for its control interface, so both
        // pointers share one state. spill_ is only a name at this point; no file is made here.
        ASSERT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream_), S_OK);
        ASSERT_EQ(stream_.As(control_), S_OK);
        spill_ = dir_.Path() + "/_zrt_data0123.xml";
    }
    void Attach(size_t kilobytes) {
        memory_.assign(kilobytes * 1024, 0);
        // The object writes straight into memory_, which the tests read back directly. Since
        // assign may move or clear the block, the new pointer has to be attached before the next
        // write.
        ASSERT_EQ(control_->Attach(memory_.data(), LONG(memory_.size()), BString::FromUtf8(spill_)),
                  S_OK);
    }
    // Writes text in pieces of at most chunk bytes.
    void WriteAll(const std::string& text, size_t chunk) {
        for (size_t i = 0; i < text.size(); i += chunk) {
            // The last piece may be shorter: 1024 bytes in chunks of 100 are ten full writes and
            // one of 24.
            ULONG n = ULONG(std::min(chunk, text.size() - i));
            ULONG written = 0;
            ASSERT_EQ(stream_->Write(text.data() + i, n, &written), S_OK);
            ASSERT_EQ(written, n);
        }
    }
    // Numbers the elements so that lost, repeated or swapped pieces change the text. The cut to
    // exactly n bytes may fall inside an element: Pattern(5) is "<f id".
    static std::string Pattern(size_t n) {
        std::string s;
        for (size_t i = 0; s.size() < n; ++i) s += "<f id=\"" + std::to_string(i) + "\"/>\n";
        s.resize(n);
        return s;
    }
    bool SpillExists() const { return File::Exists(BString::FromUtf8(spill_).View()); }

    // Members are destroyed in reverse order, so the stream is released before the memory it
    // writes to and before the directory that holds its file.
    TempDir dir_;
    std::string spill_;
    std::vector<BYTE> memory_;
    ComPtr<IStream> stream_;
    ComPtr<IOutputBuffer> control_;
};

TEST_F(OutputBufferTest, BelowAndAboveTheMemorySize) {
    // The limit is inclusive: 1024 bytes fit in 1 KB and 1025 do not. The overflow is tried both
    // in a late small write (ten of 100, then 25) and in a single write larger than the memory.
    // With 0 KB the first byte already spills.
    const struct {
        size_t kilobytes;
        size_t bytes;
        size_t chunk;
        bool spills;
    } cases[] = {
        {1, 10, 3, false},   {1, 1024, 100, false}, {1, 1025, 100, true}, {1, 1025, 1025, true},
        {4, 4000, 7, false}, {4, 50000, 333, true}, {0, 5, 5, true},      {2, 2048, 2048, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kilobytes) + " KB, " + std::to_string(c.bytes) + " bytes");
        // All cases share one object and one spill path, so a file left by an earlier case would
        // make SpillExists true for a case that stays in memory.
        File::Remove(BString::FromUtf8(spill_).View());
        Attach(c.kilobytes);
        std::string text = Pattern(c.bytes);
        WriteAll(text, c.chunk);
        VARIANT_BOOL spilled = VARIANT_FALSE;
        control_->get_Spilled(&spilled);
        EXPECT_EQ(spilled != 0, c.spills);
        EXPECT_EQ(SpillExists(), c.spills);  // no file until the output outgrows the memory
        BString path;
        // Starts at -1 so that a count of 0 must have been set by the call.
        LONG count = -1;
        ASSERT_EQ(control_->GetResult(path.Put(), &count), S_OK);
        EXPECT_EQ(path.Utf8(), spill_);
        if (c.spills) {
            EXPECT_EQ(count, 0);
            std::string content;
            ASSERT_TRUE(File::ReadAll(path.View(), &content));
            EXPECT_EQ(content, text);  // the memory part is in the file too
        } else {
            // Has to stop the test on a mismatch, because the next line uses count as a range
            // within memory_.
            ASSERT_EQ(count, LONG(c.bytes));
            EXPECT_EQ(std::string(memory_.begin(), memory_.begin() + count), text);
        }
        BString asText;
        // GetResult does not use up the output: text, size and bytes can still be asked for
        // afterwards, whether it lies in memory or in the file.
        ASSERT_EQ(control_->GetText(asText.Put()), S_OK);
        EXPECT_EQ(asText.Utf8(), text);
        uint64_t size = 0;
        control_->get_Size(&size);
        EXPECT_EQ(size, c.bytes);
        // The array belongs to the caller, who destroys it below. Its first bound holds the number
        // of bytes.
        SAFEARRAY* bytes = nullptr;
        ASSERT_EQ(control_->GetBytes(&bytes), S_OK);
        EXPECT_EQ(
            std::string(static_cast<const char*>(bytes->pvData), bytes->rgsabound[0].cElements),
            text);
        SafeArrayDestroy(bytes);
    }
}

TEST_F(OutputBufferTest, RestartDropsOutputAndUsesTheNewPath) {
    Attach(1);
    WriteAll(Pattern(3000), 500);
    ASSERT_TRUE(SpillExists());
    std::string second = dir_.Path() + "/_zrt_data4567.xml";
    // The 3000 bytes have already spilled, so this also checks the way back: after Restart the
    // output begins again at the start of the attached memory, without a new Attach.
    ASSERT_EQ(control_->Restart(BString::FromUtf8(second)), S_OK);
    WriteAll("<ExceptionReport/>", 100);
    BString path;
    LONG count = 0;
    ASSERT_EQ(control_->GetResult(path.Put(), &count), S_OK);
    EXPECT_EQ(path.Utf8(), second);
    EXPECT_EQ(count, 18);
    EXPECT_EQ(std::string(memory_.begin(), memory_.begin() + 18), "<ExceptionReport/>");
    // The 18 bytes fit in the 1 KB, so the new path is reported but no file appears there.
    EXPECT_FALSE(File::Exists(BString::FromUtf8(second).View()));
    BString text;
    control_->GetText(text.Put());
    EXPECT_EQ(text.Utf8(), "<ExceptionReport/>");
}

// A count of 0 sends the caller to the file, so with nothing written the returned path must still
// lead to a file of size 0.
TEST_F(OutputBufferTest, EmptyOutputIsAnEmptyFile) {
    Attach(1);
    BString path;
    LONG count = -1;
    ASSERT_EQ(control_->GetResult(path.Put(), &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(File::Size(path.View()), 0);
}

TEST_F(OutputBufferTest, StreamOperations) {
    Attach(1);
    WriteAll("hello world", 11);
    uint64_t pos = 0;
    // A move of 0 from the current place only reports the position.
    ASSERT_EQ(stream_->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos, 11u);
    ASSERT_EQ(stream_->Seek(0, STREAM_SEEK_SET, &pos), S_OK);
    char buf[32] = {};
    ULONG read = 0;
    // Fewer bytes than the 32 asked for give S_FALSE, which is still a success; read holds the
    // real number, 11.
    EXPECT_EQ(stream_->Read(buf, sizeof buf, &read), S_FALSE);
    EXPECT_EQ(std::string(buf, read), "hello world");
    // From position 11 this would land at -9, before the start of the stream.
    EXPECT_EQ(stream_->Seek(-20, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    STATSTG st{};
    ASSERT_EQ(stream_->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize, 11u);
    // The default flag asks for a name, but there is none while the output is only in memory.
    EXPECT_EQ(st.pwcsName, nullptr);
    ComPtr<ISequentialStream> seq;
    EXPECT_EQ(stream_.As(seq), S_OK);

    // Reading back after the spill comes from the file.
    stream_->Seek(0, STREAM_SEEK_END, &pos);
    // Brings the output to 2011 bytes, past the 1024 of memory, so everything moves to the file.
    WriteAll(Pattern(2000), 2000);
    ASSERT_EQ(stream_->Seek(0, STREAM_SEEK_SET, &pos), S_OK);
    ASSERT_EQ(stream_->Read(buf, 11, &read), S_OK);
    EXPECT_EQ(std::string(buf, read), "hello world");
    ASSERT_EQ(stream_->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(BstrToUtf8(st.pwcsName), spill_);
    // The caller owns the name and frees it as a BSTR.
    SysFreeString(st.pwcsName);

    // Writing after reading, and overwriting inside the file, keep every byte in place.
    WriteAll("HELLO", 5);  // position 11 after the read: overwrites the pattern there
    stream_->Seek(0, STREAM_SEEK_END, &pos);
    WriteAll("tail", 4);
    stream_->Seek(0, STREAM_SEEK_SET, &pos);
    WriteAll("J", 1);
    // Builds the same edits on a plain string: "J" at 0, "HELLO" over bytes 11 to 15, and "tail"
    // after byte 2010.
    std::string expected = "Jello world" + Pattern(2000);
    expected.replace(11, 5, "HELLO");
    expected += "tail";
    BString text;
    ASSERT_EQ(control_->GetText(text.Put()), S_OK);
    EXPECT_EQ(text.Utf8(), expected);
    WriteAll("!", 1);  // after GetText the stream still writes where it stood
    BString path;
    LONG count = -1;
    ASSERT_EQ(control_->GetResult(path.Put(), &count), S_OK);
    std::string content;
    ASSERT_TRUE(File::ReadAll(path.View(), &content));
    // The write of "J" left the position at 1, and GetText must not move it, so the "!" lands on
    // the "e".
    expected[1] = '!';
    EXPECT_EQ(content, expected);
}

TEST_F(OutputBufferTest, MemoryOfItsOwn) {
    // With a null pointer and a size the object provides the memory itself. The caller then has no
    // block to look into and fetches the bytes with GetBytes.
    ASSERT_EQ(control_->Attach(nullptr, 1024, BString::FromUtf8(spill_)), S_OK);
    std::string text = Pattern(1000);
    WriteAll(text, 64);
    BString path;
    LONG count = 0;
    ASSERT_EQ(control_->GetResult(path.Put(), &count), S_OK);
    EXPECT_EQ(count, 1000);
    SAFEARRAY* bytes = nullptr;
    ASSERT_EQ(control_->GetBytes(&bytes), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes->pvData), bytes->rgsabound[0].cElements),
              text);
    SafeArrayDestroy(bytes);
    // The first 500 bytes make 1500 and cross the limit; the file must then hold both copies of
    // the text.
    WriteAll(text, 500);  // grows past its memory: spills like caller memory does
    ASSERT_EQ(control_->GetResult(path.Put(), &count), S_OK);
    EXPECT_EQ(count, 0);
    std::string content;
    ASSERT_TRUE(File::ReadAll(path.View(), &content));
    EXPECT_EQ(content, text + text);
}

TEST_F(OutputBufferTest, BadArgumentsAndUnwritableSpill) {
    EXPECT_EQ(control_->Attach(nullptr, -1, BString(u"/x")), E_INVALIDARG);
    // Attach does not open the file, so a path in a folder that does not exist is accepted. With
    // no memory the first byte needs the file, and the failure shows up in Write.
    ASSERT_EQ(control_->Attach(nullptr, 0, BString::FromUtf8(dir_.Path() + "/no/such/dir/f.xml")),
              S_OK);
    // Starts at 1 to show that a failed write sets it to 0.
    ULONG written = 1;
    EXPECT_TRUE(FAILED(stream_->Write("x", 1, &written)));
    EXPECT_EQ(written, 0u);
    BString path;
    LONG count;
    EXPECT_EQ(control_->GetResult(nullptr, &count), E_POINTER);
}

}  // namespace

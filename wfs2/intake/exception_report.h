// ExceptionReport: the one error channel of the WFS 2.0 engine; one report per request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ISequentialStream;

class ExceptionReport {
  public:
    ExceptionReport() = default;

    // Set by the server to the request's version before it writes the report.
    std::u16string m_version = u"2.0.0";
    // Five parallel lists: entry i is item i of each. Sources are never written out.
    std::vector<std::u16string> m_sources;
    std::vector<std::u16string> m_exceptionCodes;
    std::vector<std::u16string> m_locators;
    std::vector<std::u16string> m_texts;
    std::vector<std::u16string> m_httpStatuses;

    // The entry's HTTP status follows from its exceptionCode (StatusForCode); a 5xx httpStatus
    // is kept as given, so a caller that knows a server fault's kind (unavailable, time-out)
    // can say so.
    void Add(std::u16string source, std::u16string exceptionCode, std::u16string locator,
             std::u16string text, std::u16string httpStatus);
    // Turns the calling thread's COM error info (which it clears) into entries. Without
    // arguments the failure is the server's own; a caller whose failed call was refused for
    // the request's sake names the code and locator of that fault. A non-empty httpStatus is
    // the status of the entries whatever their code: an operation the request itself made
    // fail (its answer too large) is the request's fault, though it has no code of its own.
    void AddFromErrorInfo(std::u16string_view exceptionCode = kServerFault,
                          std::u16string_view locator = u"Unknown",
                          std::u16string_view httpStatus = {});

    // Code of the server's own failures, in the spelling the engine records.
    static constexpr std::u16string_view kServerFault = u"OpearationProcessingFailed";
    // The HTTP status of an entry with this exceptionCode: 404 NotFound, 403 for the lock
    // faults, 500 for the server's own failures, 400 for every other fault of the request.
    static std::u16string_view StatusForCode(std::u16string_view exceptionCode);

    // Number of entries; the server dispatches only while it is 0.
    size_t Count() const { return m_sources.size(); }
    bool Empty() const { return m_sources.empty(); }

    // The report document in the form of m_version (without XML declaration); every line ends
    // with a line feed and the text starts with one.
    std::u16string DocumentText() const;
    // Writes the XML declaration and the document as UTF-8 into responseStream; httpStatus gets
    // the status of the first entry ("200" for an empty report).
    void Write(std::u16string& httpStatus, ISequentialStream* responseStream) const;
    std::u16string HttpStatus() const;

  private:
    void AddErrorInfoEntries(std::u16string_view exceptionCode, std::u16string_view locator);
};

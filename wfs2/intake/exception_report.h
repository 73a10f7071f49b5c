// ExceptionReport: the one error channel of the WFS 2.0 engine; one report per request.
#pragma once

#include <string>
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

    void Add(std::u16string source, std::u16string exceptionCode, std::u16string locator,
             std::u16string text, std::u16string httpStatus);
    // Turns the calling thread's COM error info (which it clears) into entries.
    void AddFromErrorInfo();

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
};

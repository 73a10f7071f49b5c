// The access line: what it names of a request, and that a line stays one line without secrets.
#include <gtest/gtest.h>

#include "host/access_log.h"

namespace {

// Checks how a request is summed up for the log and how the summary is written as a line.
// DescribeRequest takes the operation and type names from the query or the posted XML, and
// FormatAccessLine escapes, masks and shortens what goes into the line. The two are tested apart,
// with records filled in by hand.
TEST(AccessLogTest, RequestsAreNamedByOperationAndTypes) {
    // Repeated parameters or elements are joined with commas, while a list inside one XML
    // attribute keeps its space: "vorn:a vorn:b" and "c" give "vorn:a vorn:b,c". A byte order
    // mark, declaration, comment and DOCTYPE before the root are passed over, and MyTypeName must
    // not count as TypeName.
    struct Case {
        LONG method;
        const char* query;
        const char* body;
        const char* operation;
        const char* types;
    } cases[] = {
        {1, "service=WFS&request=GetFeature&typeNames=vorn%3Aplaces,vorn:roads", "", "GetFeature",
         "vorn:places,vorn:roads"},
        {1, "REQUEST=DescribeFeatureType&TYPENAME=a&TYPENAME=b&LOCKID=x", "", "DescribeFeatureType",
         "a,b"},
        {1, "SERVICE=WFS", "", "", ""},
        {1, "request=GetCapabilities&bad=%zz%", "", "GetCapabilities", ""},
        {0, "",
         "\xEF\xBB\xBF<?xml version='1.0'?><!-- <Fake> --><!DOCTYPE x>\n<wfs:GetFeature><wfs:Query "
         "typeNames='vorn:a vorn:b'/><wfs:Query typeName=\"c\"/></wfs:GetFeature>",
         "GetFeature", "vorn:a vorn:b,c"},
        {0, "",
         "<DescribeFeatureType><TypeName>t1</TypeName><wfs:TypeName>t2</wfs:TypeName>"
         "<MyTypeName>no</MyTypeName></DescribeFeatureType>",
         "DescribeFeatureType", "t1,t2"},
        {0, "", "not xml at all", "", ""},
        {0, "", "<!-- unterminated", "", ""},
        // The query's REQUEST names a posted request too, as the service reads it.
        {0, "REQUEST=Transaction", "<Other/>", "Transaction", ""},
    };
    for (const Case& c : cases) {
        HostRequest r;
        r.method = c.method;
        r.query = c.query;
        r.body = c.body;
        std::string operation, types;
        DescribeRequest(r, &operation, &types);
        EXPECT_EQ(operation, c.operation) << c.query << c.body;
        EXPECT_EQ(types, c.types) << c.query << c.body;
    }
}

TEST(AccessLogTest, ALineIsOneLineWithoutLockIds) {
    AccessRecord r;
    // These milliseconds are 2026-01-01 00:00:00.123 UTC, the time expected in the line.
    r.arrived = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600123));
    r.client = "127.0.0.1";
    r.method = "GET";
    r.path = "/wfs";
    // Written unescaped, the line break would start a second line that looks like a genuine entry.
    r.operation = "Get Feature\r\nostrel access forged";
    r.typeNames = "lockId=abc123,LOCKID='def456'";
    r.status = 200;
    r.bytes = 4096;
    r.milliseconds = 12.345;
    const std::string line = FormatAccessLine(r);
    EXPECT_EQ(line,
              "ostrel access 2026-01-01T00:00:00.123Z 127.0.0.1 GET /wfs "
              "Get%20Feature%0D%0Aostrel%20access%20forged lockId=*** 200 4096 12.3ms");
    r.typeNames = "a,<LockId>x1</LockId>";
    EXPECT_EQ(FormatAccessLine(r).find("x1"), std::string::npos) << FormatAccessLine(r);

    r.operation.clear();
    // 195 letters and three two-byte characters make 201 bytes. The cut keeps 199, two whole
    // characters, because a 200th byte would split the third.
    r.typeNames = std::string(195, 'x') + "\xC3\xA4\xC3\xA4\xC3\xA4";
    r.status = 0;
    const std::string cut = FormatAccessLine(r);
    // The empty operation and the status of 0 are both written as "-", so the columns keep their
    // places.
    EXPECT_NE(cut.find(" - " + std::string(195, 'x') + "\xC3\xA4\xC3\xA4..." + " - 4096 "),
              std::string::npos)
        << cut;
}

}  // namespace

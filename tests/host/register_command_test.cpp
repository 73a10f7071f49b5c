// `ostrel register` and `ostrel unregister` run as separate processes against a temporary
// registry file; a fresh process then finds a class through what they wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/factory.h"
#include "com/registry.h"
#include "module/class_ids.h"
#include "module/object_map.h"
#include "support/temp_registry.h"

namespace {

// The folder comes in as a macro from the build. The two paths below are made from this string, so
// it has to stay first: globals in one file are initialised in the order they are written.
const std::string kBin = OSTREL_BIN_DIR;
const std::string kHost = kBin + "/ostrel";
const std::string kLibrary = kBin + "/libostrel.so";

// The exit code stays -1 when the command could not be started or did not exit normally, so it
// never passes for success.
struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line and collects its standard output and error.
RunResult RunCommand(const std::string& line) {
    RunResult r;
    // popen reads standard output only, so the shell is told to send the error output the same
    // way.
    FILE* p = ::popen((line + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // Closing waits for the process to end. All output has been read by then, so the process
    // cannot be stuck on a full pipe.
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Keeps blanks and special characters away from the shell. The text itself must not contain a
// single quote.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// The registry file is set for this one command only. The arguments go to the shell as they are,
// so callers quote the paths in them.
RunResult Host(const std::string& registry, const std::string& args) {
    return RunCommand("OSTREL_REGISTRY=" + Quote(registry) + " " + Quote(kHost) + " " + args);
}

std::string SelfPath() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST(HostCommandsTest, HelpListsTheCommands) {
    RunResult r = RunCommand(Quote(kHost) + " --help");
    EXPECT_EQ(r.exitCode, 0);
    // The line breaks tie the match to an entry on a line of its own, not to a mention within
    // other text.
    EXPECT_NE(r.output.find("\n  register LIB\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  unregister LIB\n"), std::string::npos) << r.output;
    EXPECT_NE(RunCommand(Quote(kHost) + " frobnicate").exitCode, 0);
    EXPECT_NE(RunCommand(Quote(kHost) + " register").exitCode, 0);
}

TEST(HostCommandsTest, RegisterFailsForAFileThatIsNoLibrary) {
    TempDir dir;
    RunResult r = Host(dir.Path() + "/registry", "register " + Quote(dir.Path() + "/missing.so"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot load"), std::string::npos) << r.output;
}

TEST(HostCommandsTest, RegisterThenFindTheClassInAFreshProcess) {
    TempDir dir;
    const std::string registry = dir.Path() + "/registry";
    RunResult reg = Host(registry, "register " + Quote(kLibrary));
    ASSERT_EQ(reg.exitCode, 0) << reg.output;

    // Starts this same test program again, limited to one test. The variable switches that test
    // on, and the new process knows the class only through the registry file.
    RunResult child = RunCommand(
        "OSTREL_HOST_CHILD=1 OSTREL_REGISTRY=" + Quote(registry) + " " + Quote(SelfPath()) +
        " --gtest_filter=HostRegistrationChild.FindsClassThroughTheRegistry");
    EXPECT_EQ(child.exitCode, 0) << child.output;
    // The exit code is also 0 when the filter matches nothing or the test is skipped, so the
    // output is checked for one passed test and no skipped one.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("SKIPPED"), std::string::npos) << child.output;

    RunResult unreg = Host(registry, "unregister " + Quote(kLibrary));
    ASSERT_EQ(unreg.exitCode, 0) << unreg.output;
    // Points this process at the file the commands wrote, so the checks below look at the result
    // of unregistering.
    KwRegistrySetFilePath(registry);
    // The map ends with an entry whose clsid is null.
    for (const ObjectMapEntry* e = ObjectMap; e->clsid; ++e)
        EXPECT_FALSE(
            KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\CLSID\\" + GuidToU16String(*e->clsid)));
    EXPECT_FALSE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\vornGeoDatabaseDistributed.OGCFilter"));
    // The temporary file goes with its folder at the end of the test, so later tests must not be
    // left pointing at it.
    KwRegistrySetFilePath("");
}

// Runs only as the child of the test above, in a process of its own.
TEST(HostRegistrationChild, FindsClassThroughTheRegistry) {
    if (!std::getenv("OSTREL_HOST_CHILD")) GTEST_SKIP() << "runs as a child process only";
    CLSID clsid{};
    // Goes from the program name to the class id, then to the class factory and the object.
    // KwCreateInstance further down takes the short way and has to give the same result.
    ASSERT_EQ(CLSIDFromProgID(u"vornGeoDatabaseDistributed.OGCFilter", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_OGCFilter);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(KwGetClassObject(CLSID_OGCFilter, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IUnknown> object;
    const HRESULT created = factory->CreateInstance(nullptr, IID_IUnknown, object.PutVoid());
    const HRESULT direct = KwCreateInstance(CLSID_OGCFilter, nullptr, CLSCTX_ALL, IID_IUnknown,
                                            reinterpret_cast<void**>(object.Put()));
    // A class may be registered without being part of this build. Its factory is still found, but
    // making an object fails on both ways and leaves the pointer empty.
    if (ObjectMapClassIsBuilt(CLSID_OGCFilter)) {
        EXPECT_EQ(created, S_OK);
        EXPECT_EQ(direct, S_OK);
    } else {
        EXPECT_EQ(created, CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(direct, CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_FALSE(object);
    }
    // An id nobody registered fails earlier and with a different code than a class that is
    // registered but not built.
    void* out = nullptr;
    EXPECT_EQ(
        KwGetClassObject(KwGuid("0B6D5D1E-4E0F-4C39-9C1A-1F6A2A0E9999"), IID_IClassFactory, &out),
        REGDB_E_CLASSNOTREG);
}

}  // namespace

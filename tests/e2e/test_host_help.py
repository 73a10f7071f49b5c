"""`ostrel --help`, `ostrel COMMAND --help` and `ostrel-sample-data --help` name every command,
configuration key, setting and environment variable the code reads. The names are found in the
sources here, apart from the tables the help is made from, so a name the code starts to read
without a table entry fails this test. Unknown options are refused with a one-line hint."""

import glob
import os
import re
import subprocess
import tempfile

import harness

SRC = harness.SOURCE_DIR
SAMPLE_TOOL = os.path.join(harness.BIN_DIR, "ostrel-sample-data")
# The service writes this one itself, from each request's URL; the host's "endPoint" sets it.
WRITTEN_BY_THE_SERVICE = {"endpoint"}


def sources(*folders):
    for folder in folders:
        for path in glob.glob(os.path.join(SRC, folder, "**", "*.[ch]*"), recursive=True):
            with open(path, encoding="utf-8") as f:
                yield path, f.read()


def names(pattern, *folders):
    found = set()
    for _, text in sources(*folders):
        found.update(re.findall(pattern, text))
    return found


def environment_variables():
    return names(r'getenv\("(\w+)"\)', "platform/src", "host", "module", "service", "classic",
                 "wfs2", "client", "tools")


def service_settings():
    """Keys the service and its engines read from their configuration property set."""
    readers = (r'ReadKey\(configuration, u"(\w+)"', r'TextProperty\(extension\.Get\(\), u"(\w+)"',
               r'GetServiceProperty\(u"(\w+)"\)', r'CapabilitiesProperty\(service, u"(\w+)"\)',
               r'\bproperty\(u"(\w+)"\)', r'GetProperty\((?:config|m_config(?:\.Get\(\))?), u"(\w+)"',
               r'Value\(config, u"(\w+)"\)', r'return u"(AxisOrderWFS\d+)"')
    found = set()
    for pattern in readers:
        found |= names(pattern, "service", "classic", "wfs2")
    return {n for n in found if n.lower() not in WRITTEN_BY_THE_SERVICE}


def host_settings():
    """Every whole-number field of the host configuration, and the keys its file reader reads."""
    with open(os.path.join(SRC, "host", "host_config.h"), encoding="utf-8") as f:
        header = f.read()
    body = header[header.index("struct HostConfig {"):]
    body = body[:body.index("};")]
    fields = set(re.findall(r"^\s+int (\w+) = ", body, re.M))
    keys = names(r'(?:Text|Int)\((?:root|o|s), "(\w+)"', "host")
    keys |= names(r'root\.find\("(\w+)"\)', "host")
    return fields, keys


def commands():
    return {m.lower() for m in names(r"int Run(\w+)Command\(", "host")}


def run(args, cwd=None):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def named(text, name):
    return re.search(r"(?<![\w])%s(?![\w])" % re.escape(name), text, re.I) is not None


def check_help_names_everything():
    rc, main_help, _ = run([harness.OSTREL, "--help"])
    assert rc == 0, "ostrel --help: exit %d" % rc
    found = commands()
    assert {"register", "unregister", "serve", "request"} <= found, found
    for command in found:
        assert re.search(r"^  %s " % command, main_help, re.M), "--help lacks " + command
        rc, text, err = run([harness.OSTREL, command, "--help"])
        assert rc == 0 and text.startswith("usage: ostrel %s " % command), (command, rc, err)
    env = environment_variables()
    assert {"OSTREL_REGISTRY", "OSTREL_DEBUG_OUTPUT"} <= env, env
    for variable in env:
        assert named(main_help, variable), "ostrel --help lacks " + variable
    for command in ("serve", "request"):
        _, text, _ = run([harness.OSTREL, command, "--help"])
        settings = service_settings()
        assert {"ExtendedWfs", "AxisOrderWFS11", "EnableTransactions", "Title"} <= settings
        fields, keys = host_settings()
        assert {"port", "requestTimeLimitSeconds"} <= fields and {"data", "layers"} <= keys
        missing = [n for n in sorted(settings | fields | keys | env) if not named(text, n)]
        assert not missing, "ostrel %s --help lacks %s" % (command, missing)
        # A setting with an entry of its own says what it defaults to (the capabilities texts
        # share one, which says it for all).
        for name in sorted(settings | fields):
            line = re.search(r"^  %s(?:  |\n)" % re.escape(name), text, re.M | re.I)
            if line:
                entry = re.split(r"\n  (?=\S)", text[line.start():], maxsplit=1)[0]
                assert "default" in entry, "%s shows no default:\n%s" % (name, entry)
        for code in ("0", "1", "2", "3"):
            assert re.search(r"^  %s  " % code, text, re.M), "no exit code %s" % code
        assert re.search(r'^\s+"data": ', text, re.M), "no configuration example"


def check_refusals():
    with tempfile.TemporaryDirectory() as folder:
        cases = [
            ([harness.OSTREL, "--bogus"], "ostrel --help"),
            ([harness.OSTREL, "frobnicate"], "ostrel --help"),
            ([harness.OSTREL, "serve", harness.NATURAL_EARTH, "--prot", "8080"], "serve --help"),
            ([harness.OSTREL, "serve", harness.NATURAL_EARTH, "-p", "8080"], "serve --help"),
            ([harness.OSTREL, "serve"], "serve --help"),
            ([harness.OSTREL, "request", harness.NATURAL_EARTH, "--verbose", "Q"],
             "request --help"),
            ([harness.OSTREL, "register", "--force"], "register --help"),
            ([SAMPLE_TOOL, "--bogus", "x.gpkg"], "ostrel-sample-data --help"),
            ([SAMPLE_TOOL], "ostrel-sample-data --help"),
        ]
        for args, hint in cases:
            rc, out, err = run(args, cwd=folder)
            lines = err.strip().splitlines()
            assert rc == 2, "%s: exit %d, wanted 2: %s" % (args[1:], rc, err)
            assert len(lines) == 1 and hint in lines[0], "%s: %r" % (args[1:], err)
            assert not out, out
        assert os.listdir(folder) == [], "a refused command wrote %s" % os.listdir(folder)

        rc, out, err = run([SAMPLE_TOOL, "--help"], cwd=folder)
        assert rc == 0 and out.startswith("usage: ostrel-sample-data"), (rc, out, err)
        assert "--large" in out
        assert os.listdir(folder) == [], "--help wrote %s" % os.listdir(folder)


def check_unknown_settings_are_named():
    rc, out, err = harness.request(harness.NATURAL_EARTH, "SERVICE=WFS&REQUEST=GetCapabilities",
                                   sets={"ExtendWfs": "true", "extendedwfs": "false"})
    assert rc == 0, err
    warnings = [l for l in err.splitlines() if "warning" in l]
    assert len(warnings) == 1 and '"ExtendWfs"' in warnings[0], err
    harness.assert_valid_xml(out)


def test():
    check_help_names_everything()
    check_refusals()
    check_unknown_settings_are_named()


if __name__ == "__main__":
    harness.run(test)

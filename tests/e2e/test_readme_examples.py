"""The README's examples, run as written against `ostrel serve` over the sample data: its
configuration file serves the layers it names, its GDAL commands (ogrinfo, ogr2ogr) copy the
places layer whole, its OWSLib script lists the types and reads five features, whose answer is
schema-valid against the service's own DescribeFeatureType. The examples are
written for the default engine; each runs on the WFS 2.0 engine (ExtendedWfs "true") as well.
Every failure is reported, not only the first."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback

import harness

README = os.path.join(harness.SOURCE_DIR, "README.md")
README_ENDPOINT = "http://127.0.0.1:8080"
APP_NS = "http://www.ostrel.org/wfs/app"
ENGINES = {"default engine": {}, "WFS 2.0 engine": {"ExtendedWfs": "true"}}


def blocks(language):
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return re.findall(r"^```%s\n(.*?)^```$" % language, text, re.M | re.S)


def block_with(language, word):
    found = [b for b in blocks(language) if word in b]
    assert len(found) == 1, "the README has %d %s blocks with %r" % (len(found), language, word)
    return found[0]


def as_served(text, server):
    assert README_ENDPOINT in text, text
    return text.replace(README_ENDPOINT, server.base)


def place_names(path):
    """The sorted names of the places layer of a GeoPackage."""
    from osgeo import ogr
    ds = ogr.Open(path)
    return sorted(f.GetField("name") or "" for f in ds.GetLayerByName("places"))


def schema_option(server, folder):
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeFeatureType&TYPENAMES=vorn:places")
    assert r.status == 200, r.text()[:2000]
    harness.assert_valid_xml(r)
    path = os.path.join(folder, "places.xsd")
    with open(path, "wb") as f:
        f.write(r.body)
    return "%s=%s" % (APP_NS, path)


def check_configuration_example(sample, folder):
    config = os.path.join(folder, "my-data.json")
    with open(config, "w", encoding="utf-8") as f:
        f.write(block_with("json", '"data"'))
    shutil.copy(sample, os.path.join(folder, "my-data.gpkg"))
    rc, body, err = harness.request(config, "SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0")
    assert rc == 0, err
    harness.assert_valid_xml(body)
    text = body.decode("utf-8")
    names = re.findall(r"<(?:wfs:)?Name>([^<]*)</", text)
    assert sorted(names) == ["vorn:places", "vorn:roads"], names
    assert "My data" in text, text[:2000]
    assert "warning" not in err, err


def check_gdal_example(server, sample, folder):
    commands = [l for l in block_with("sh", "ogr2ogr").splitlines() if l.strip()]
    for command in commands:
        r = subprocess.run(as_served(command, server), shell=True, cwd=folder,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = r.stdout.decode("utf-8", errors="replace")
        assert r.returncode == 0, "%s: exit %d\n%s\n%s" % (command, r.returncode, out[-3000:],
                                                          server.output()[-3000:])
        if command.startswith("ogrinfo"):
            assert "vorn:places" in out and "vorn:roads" in out, out
    copied, wanted = place_names(os.path.join(folder, "places.gpkg")), place_names(sample)
    assert copied == wanted, "ogr2ogr copied %d places of %d, %s" % (len(copied), len(wanted),
                                                                   copied[:5])


def check_owslib_example(server, folder):
    script = as_served(block_with("python", "owslib"), server)
    r = subprocess.run([harness.PYTHON, "-c", script], cwd=folder, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=300)
    out, err = r.stdout.decode("utf-8"), r.stderr.decode("utf-8", errors="replace")
    assert r.returncode == 0, "OWSLib example: exit %d\n%s\n%s" % (r.returncode, err[-3000:],
                                                                 server.output()[-3000:])
    assert "'vorn:places'" in out and "'vorn:roads'" in out, out
    assert "FeatureCollection" in out and 'numberReturned="5"' in out, out


def check_owslib_answer(server, folder):
    """The answer the OWSLib example printed the start of, whole and schema-valid."""
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:places&COUNT=5")
    assert r.status == 200, r.text()[:2000]
    harness.assert_valid_xml(r, "--app-schema", schema_option(server, folder))
    assert r.text().count("<wfs:member>") == 5, r.text()[:2000]


def test():
    failures = []

    def attempt(name, check, *args):
        try:
            check(*args)
            print("ok: " + name)
        except AssertionError:
            failures.append(name)
            print("FAILED: %s\n%s" % (name, traceback.format_exc()), file=sys.stderr)

    with tempfile.TemporaryDirectory() as folder:
        sample = harness.sample_data(folder)
        work = os.path.join(folder, "config")
        os.mkdir(work)
        attempt("configuration example", check_configuration_example, sample, work)
        for engine, sets in ENGINES.items():
            with harness.Server(config=sample, workers=2, sets=sets) as server:
                for name, check, args in (("GDAL example", check_gdal_example, (server, sample)),
                                          ("OWSLib example", check_owslib_example, (server,)),
                                          ("OWSLib's answer", check_owslib_answer, (server,))):
                    work = tempfile.mkdtemp(dir=folder)
                    attempt("%s, %s" % (name, engine), check, *args, work)
    assert not failures, "failed: " + ", ".join(failures)


if __name__ == "__main__":
    harness.run(test)

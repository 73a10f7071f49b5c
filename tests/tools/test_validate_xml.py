"""The schema validator the tests rely on: its self-test, one broken document per family, offline.

Run by CTest under Debian's python3; needs only the repository's tests/ folder and xmllint.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
VALIDATE_XML = os.path.join(HERE, "validate-xml")
SELFTEST = os.path.join(HERE, "validate-xml-selftest")
CASES = os.path.join(HERE, "..", "ogc-schemas", "selftest")
APP = "http://example.org/app"

# Family, broken document, application schema, the first error it must report.
BROKEN = [
    ("WFS 1.0 collection", "invalid/wfs10-featurecollection-gml3geom.xml", "app/roads-gml212.xsd",
     "Element '{http://www.opengis.net/gml}posList': This element is not expected"),
    ("WFS 1.1 collection", "invalid/wfs11-featurecollection-twomembers.xml",
     "app/roads-gml311.xsd", "Element '{http://example.org/app}road': This element is not expected"),
    ("WFS 2.0 collection", "invalid/wfs20-featurecollection-badvalue.xml", "app/roads-gml32.xsd",
     "'two' is not a valid value of the atomic type 'xs:int'"),
    ("OWS 1.1 exception report", "invalid/ows11-exceptionreport-nocode.xml", None,
     "The attribute 'exceptionCode' is required but missing"),
    ("WFS 1.0 exception report", "invalid/wfs10-serviceexceptionreport-badversion.xml", None,
     "does not match the fixed value constraint '1.2.0'"),
    ("WFS 1.0 capabilities", "invalid/wfs10-capabilities-noname.xml", None,
     "Expected is ( {http://www.opengis.net/wfs}Name )"),
    ("WFS 1.1 capabilities", "invalid/wfs11-capabilities-order.xml", None,
     "Element '{http://www.opengis.net/ows}ServiceIdentification': This element is not expected"),
    ("WFS 2.0 capabilities", "invalid/wfs20-capabilities-badversion.xml", None,
     "The value '2.0' is not accepted by the pattern"),
]


def validate(path, app=None, prefix=()):
    cmd = list(prefix) + [VALIDATE_XML, "--max-errors", "1"]
    if app:
        cmd.append("--app-schema=%s=%s" % (APP, os.path.join(CASES, app)))
    cmd.append(path)
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return r.returncode, r.stdout + r.stderr


def test_selftest():
    r = subprocess.run([SELFTEST], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert r.returncode == 0, "validate-xml-selftest failed:\n" + r.stdout[-3000:]


def test_broken_documents():
    for family, doc, app, first_error in BROKEN:
        rc, out = validate(os.path.join(CASES, doc), app)
        assert rc == 1, "%s: exit %d for %s: %s" % (family, rc, doc, out)
        assert out.startswith("invalid "), "%s: %s" % (family, out)
        assert first_error in out, "%s: the first error is not %r: %s" % (family, first_error, out)


def test_no_network():
    # A network namespace of its own has no route anywhere, so a schema fetched from
    # schemas.opengis.net would fail; the documents name those URLs in xsi:schemaLocation.
    with tempfile.TemporaryDirectory() as folder:
        docs = []
        for name in ("wfs20-capabilities.xml", "wfs11-featurecollection.xml",
                     "ows11-exceptionreport.xml", "kml22.xml"):
            docs.append(shutil.copy(os.path.join(CASES, "valid", name), folder))
        isolated = ["unshare", "--user", "--map-root-user", "--net"]
        probe = subprocess.run(isolated + ["getent", "hosts", "schemas.opengis.net"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert probe.returncode != 0, "the isolated namespace still resolves the schema host"
        for doc, app in zip(docs, (None, "app/roads-gml311.xsd", None, None)):
            rc, out = validate(doc, app, prefix=isolated)
            assert rc == 0, "offline validation of %s failed: %s" % (os.path.basename(doc), out)


if __name__ == "__main__":
    failed = 0
    for test in (test_selftest, test_broken_documents, test_no_network):
        try:
            test()
            print("ok   %s" % test.__name__)
        except AssertionError as e:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e), file=sys.stderr)
    sys.exit(1 if failed else 0)

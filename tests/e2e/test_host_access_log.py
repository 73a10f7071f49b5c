"""`ostrel serve` writes one access line per request on standard error, beside the service's
log lines: time, client, method, path, operation, type names, status, bytes, milliseconds. Lock
ids and passwords sent in a query string or a body appear in no line the server writes.
Ctrl-C (SIGINT) and SIGTERM stop it with exit code 0 and one line."""

import re
import signal
import tempfile
import time
import urllib.parse

import harness

LINE = re.compile(r"^ostrel access (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (\S+) (\S+) (\S+) "
                  r"(\S+) (\S+) (\d{3}|-) (\d+) (\d+\.\d)ms$")
SECRETS = ("s3cretLock42", "hunter2pass", "b0dyLock77")

TRANSACTION = """<?xml version="1.0"?>
<!-- a comment before the root -->
<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs"
    xmlns:ogc="http://www.opengis.net/ogc" xmlns:vorn="http://www.ostrel.org/wfs/app">
  <wfs:LockId>b0dyLock77</wfs:LockId>
  <wfs:Delete typeName="vorn:places">
    <ogc:Filter><ogc:FeatureId fid="places.1"/></ogc:Filter>
  </wfs:Delete>
</wfs:Transaction>"""

DESCRIBE = """<DescribeFeatureType service="WFS" version="1.1.0"
    xmlns="http://www.opengis.net/wfs" lockId="b0dyLock77">
  <TypeName>vorn:roads</TypeName><TypeName>vorn:rivers</TypeName>
</DescribeFeatureType>"""


def access_lines(server, after=0):
    lines = [l for l in server.output().splitlines() if l.startswith("ostrel access ")]
    for l in lines:
        assert LINE.match(l), "malformed access line: %r" % l
    return [LINE.match(l).groups() for l in lines[after:] if LINE.match(l).group(4) != "/healthz"]


def wait_for_lines(server, count, after):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        lines = access_lines(server, after)
        if len(lines) >= count:
            return lines
        time.sleep(0.05)
    raise AssertionError("%d access lines, wanted %d:\n%s" % (
        len(access_lines(server, after)), count, server.output()[-3000:]))


def check_lines_and_secrets(sample):
    with harness.Server(config=sample, workers=2) as server:
        before = len([l for l in server.output().splitlines() if l.startswith("ostrel access ")])
        sent = []
        r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities")
        sent.append(("GET", "/wfs", "GetCapabilities", "-", r))
        query = urllib.parse.urlencode({"service": "WFS", "version": "1.1.0",
                                        "request": "DescribeFeatureType",
                                        "typename": "vorn:places,vorn:St\u00e4dte",
                                        "LOCKID": SECRETS[0], "PASSWORD": SECRETS[1]})
        r = server.wfs(query)
        sent.append(("GET", "/wfs", "DescribeFeatureType", "vorn:places,vorn:St\u00e4dte", r))
        r = server.post(TRANSACTION)
        sent.append(("POST", "/wfs", "Transaction", "vorn:places", r))
        r = server.post(DESCRIBE)
        sent.append(("POST", "/wfs", "DescribeFeatureType", "vorn:roads,vorn:rivers", r))
        # A form post is a key-value request; a type name holding a lock id is masked.
        r = server.post("SERVICE=WFS&REQUEST=GetCapabilities&TYPENAME=lockId%3D" + SECRETS[2],
                        "application/x-www-form-urlencoded")
        sent.append(("POST", "/wfs", "GetCapabilities", "lockId=***", r))
        r = server.get("/no-such-path")
        sent.append(("GET", "/no-such-path", "-", "-", r))
        for _, _, _, _, response in sent[:4]:
            harness.assert_valid_xml(response)

        lines = wait_for_lines(server, len(sent), before)
        assert len(lines) == len(sent), "%d lines for %d requests:\n%s" % (
            len(lines), len(sent), "\n".join(map(str, lines)))
        for line, (method, path, operation, types, response) in zip(lines, sent):
            when, client, m, p, op, ty, status, size, ms = line
            assert client == "127.0.0.1", line
            assert (m, p, op, ty) == (method, path, operation, types), (line, operation, types)
            assert int(status) == response.status, (line, response.status)
            assert int(size) == len(response.body), (line, len(response.body))
            assert float(ms) < 60000, line
        output = server.output()
        leaked = [s for s in SECRETS if s in output]
        assert not leaked, "the server's output shows %s:\n%s" % (leaked, output[-4000:])


def check_stop(sample, sig, name):
    with harness.Server(config=sample, workers=2) as server:
        assert server.wfs("SERVICE=WFS&REQUEST=GetCapabilities").status == 200
        time.sleep(0.2)
        before = server.output()
        server.process.send_signal(sig)
        rc = server.process.wait(timeout=30)
        after = server.output()[len(before):]
        assert rc == 0, "%s: exit code %d:\n%s" % (name, rc, after)
        lines = after.strip().splitlines()
        assert len(lines) == 1 and name in lines[0], "%s printed:\n%s" % (name, after)


def test():
    with tempfile.TemporaryDirectory() as folder:
        sample = harness.sample_data(folder)
        check_lines_and_secrets(sample)
        check_stop(sample, signal.SIGINT, "SIGINT")
        check_stop(sample, signal.SIGTERM, "SIGTERM")


if __name__ == "__main__":
    harness.run(test)

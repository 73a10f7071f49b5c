"""Bad requests over HTTP get schema-valid exception reports with status 400, on both data sets,
and the server stays healthy under 32 concurrent clients."""

import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

import harness

OWS10 = "{http://www.opengis.net/ows}"
OWS11 = "{http://www.opengis.net/ows/1.1}"
OGC = "{http://www.opengis.net/ogc}"

WFS_NS = 'xmlns="http://www.opengis.net/wfs"'


def get(query):
    return lambda server: server.wfs(query)


def post(body, content_type="text/xml"):
    return lambda server: server.post(body, content_type)


# (what, request, root element of the report)
CASES = [
    ("unknown operation", get("SERVICE=WFS&VERSION=1.1.0&REQUEST=NoSuchOperation"),
     OWS10 + "ExceptionReport"),
    ("unknown operation 1.0.0", get("SERVICE=WFS&VERSION=1.0.0&REQUEST=NoSuchOperation"),
     OGC + "ServiceExceptionReport"),
    ("missing request", get("SERVICE=WFS&VERSION=1.0.0"), OGC + "ServiceExceptionReport"),
    ("unknown version in a GET", get("SERVICE=WFS&VERSION=banana&REQUEST=GetFeature"),
     OWS11 + "ExceptionReport"),
    ("unsupported version in a POST",
     post('<GetCapabilities service="WFS" version="9.9.9" %s/>' % WFS_NS),
     OWS11 + "ExceptionReport"),
    ("broken percent escape", get("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=%zz%"),
     OWS10 + "ExceptionReport"),
    ("markup and quotes in values",
     get('SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=a"<b>&SRSNAME=\'x\'&BBOX=1,2,3,4'),
     OWS10 + "ExceptionReport"),
    ("transaction through GET",
     get("payload=" + urllib.parse.quote(
         '<Transaction service="WFS" version="1.1.0" %s><Delete typeName="x"/></Transaction>'
         % WFS_NS)),
     OWS11 + "ExceptionReport"),
    ("POST of junk", post("this is no XML at all"), OWS11 + "ExceptionReport"),
    ("POST of broken XML", post("<GetFeature><Query></GetFeature>"), OWS11 + "ExceptionReport"),
]


def check_report(what, r, root):
    assert r.status == 400, "%s: status %d\n%s" % (what, r.status, r.text()[:500])
    assert "xml" in r.content_type, "%s: content type %r" % (what, r.content_type)
    doc = ET.fromstring(r.body)
    assert doc.tag == root, "%s: root %s, wanted %s" % (what, doc.tag, root)
    harness.assert_valid_xml(r)


def check_errors(server):
    for what, send, root in CASES:
        check_report(what, send(server), root)


def hammer(server, seconds=10, clients=32):
    """Clients send a mix of good and bad requests; every answer must be well-formed XML."""
    requests = [send for _, send, _ in CASES] + [
        get("SERVICE=WFS&REQUEST=GetCapabilities"),
        get("SERVICE=WFS&VERSION=1.1.0&REQUEST=DescribeFeatureType"),
    ]
    failures = []
    counts = [0] * clients
    deadline = time.monotonic() + seconds

    def client(index):
        i = index
        while time.monotonic() < deadline and not failures:
            try:
                r = requests[i % len(requests)](server)
                if r.status not in (200, 400):
                    failures.append("status %d" % r.status)
                ET.fromstring(r.body)
            except Exception as e:  # noqa: BLE001 - any failure of a client is a finding
                failures.append("%s: %s" % (type(e).__name__, e))
            counts[index] += 1
            i += 1

    threads = [threading.Thread(target=client, args=(k,)) for k in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures, "%d failures, first: %s" % (len(failures), failures[0])
    assert sum(counts) >= clients, "only %d answers" % sum(counts)


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        sample = harness.sample_data(folder)
        with harness.Server(workers=4) as server:
            check_errors(server)
            hammer(server)
            assert server.healthy(), server.output()
            check_errors(server)
        with harness.Server(config=sample, workers=2) as server:
            check_errors(server)
            assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)

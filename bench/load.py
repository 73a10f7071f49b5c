"""The load driver of `make bench-load`: CLIENTS clients against one `ostrel serve` with
transactions on one GeoPackage, each sending a mix of capabilities, schemas, small, filtered and
whole-layer GetFeature requests and Transactions (an Insert, and a Delete of what it inserted) for
SECONDS. Prints the failed requests (any status but 200, or a Transaction that did not succeed),
p50/p99 per request kind, and the server's resident memory and open descriptors at the start, the
middle and the end of the load and after it; its last line is the ratio of resident memory at the
end of the load to its middle.

    load.py ENGINE PORT PID SECONDS CLIENTS
Standard library only; loopback only; every loop ends by itself."""

import http.client
import os
import random
import re
import sys
import threading
import time
import urllib.parse

WFS = {"1.1.0": "http://www.opengis.net/wfs", "2.0.0": "http://www.opengis.net/wfs/2.0"}
FILTER_NS = {"1.1.0": ("ogc", "http://www.opengis.net/ogc"),
             "2.0.0": ("fes", "http://www.opengis.net/fes/2.0")}
GML = {"1.1.0": "http://www.opengis.net/gml", "2.0.0": "http://www.opengis.net/gml/3.2"}
APP = "http://www.ostrel.org/wfs/app"
LAYER = "populated_places"
BIG = "ports"


def equal_filter(version, name, value):
    prefix, ns = FILTER_NS[version]
    ref = "ValueReference" if version == "2.0.0" else "PropertyName"
    return ('<{p}:Filter xmlns:{p}="{ns}"><{p}:PropertyIsEqualTo><{p}:{r}>{n}</{p}:{r}>'
            '<{p}:Literal>{v}</{p}:Literal></{p}:PropertyIsEqualTo></{p}:Filter>'
            .format(p=prefix, ns=ns, r=ref, n=name, v=value))


def reads(version):
    typ = "TYPENAMES" if version == "2.0.0" else "TYPENAME"
    count = "COUNT" if version == "2.0.0" else "MAXFEATURES"
    base = "/wfs?SERVICE=WFS&VERSION=%s&REQUEST=" % version
    return [
        ("capabilities", base + "GetCapabilities"),
        ("schema", base + "DescribeFeatureType&%s=vorn:%s" % (typ, LAYER)),
        ("small", base + "GetFeature&%s=vorn:%s&%s=10" % (typ, LAYER, count)),
        ("filtered", base + "GetFeature&%s=vorn:%s&FILTER=%s" % (
            typ, LAYER, urllib.parse.quote(equal_filter(version, "ADM0NAME", "France")))),
        ("whole", base + "GetFeature&%s=vorn:%s" % (typ, BIG)),
    ]


def transaction(version, body):
    prefix, ns = FILTER_NS[version]
    return ('<wfs:Transaction service="WFS" version="%s" xmlns:wfs="%s" xmlns:%s="%s" '
            'xmlns:gml="%s" xmlns:vorn="%s">%s</wfs:Transaction>'
            % (version, WFS[version], prefix, ns, GML[version], APP, body))


def insert(version, tag):
    point = ('<gml:Point srsName="EPSG:4326"><gml:pos>%.4f %.4f</gml:pos></gml:Point>'
             % (random.uniform(-60, 60), random.uniform(-170, 170)))
    return transaction(version, '<wfs:Insert><vorn:%s><vorn:NAME>%s</vorn:NAME>'
                                '<vorn:geom>%s</vorn:geom></vorn:%s></wfs:Insert>'
                       % (LAYER, tag, point, LAYER))


def delete(version, fid):
    if version == "2.0.0":
        by_id = '<fes:Filter><fes:ResourceId rid="%s"/></fes:Filter>' % fid
    else:
        by_id = '<ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter>' % fid
    return transaction(version, '<wfs:Delete typeName="vorn:%s">%s</wfs:Delete>' % (LAYER, by_id))


NEW_ID = re.compile(rb'(?:fid|rid)="([^"]+)"')


def rss_and_fds(pid):
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def main():
    engine, port, pid, seconds, clients = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
        float(sys.argv[4]), int(sys.argv[5])
    version = "2.0.0" if "wfs2" in engine else "1.1.0"
    mix = reads(version)
    lock = threading.Lock()
    times = {}
    failures = []
    stop = time.monotonic() + seconds

    def note(kind, started, ok, what):
        elapsed = time.monotonic() - started
        with lock:
            times.setdefault(kind, []).append(elapsed)
            if not ok and len(failures) < 1000:
                failures.append((kind, what))

    def client(index):
        rnd = random.Random(index)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        n = 0
        while time.monotonic() < stop:
            n += 1
            try:
                if n % 8 == 0:
                    # An Insert, and a Delete of the feature it made: the data keeps its size.
                    body = insert(version, "load-%d-%d" % (index, n))
                    for kind in ("insert", "delete"):
                        started = time.monotonic()
                        conn.request("POST", "/wfs", body.encode(), {"Content-Type": "text/xml"})
                        r = conn.getresponse()
                        data = r.read()
                        ok = r.status == 200 and b"TransactionResponse" in data[:800] and \
                            b"Exception" not in data
                        note(kind, started, ok, "%d %s" % (r.status, data[:300]))
                        made = NEW_ID.search(data) if kind == "insert" else None
                        if not made:
                            break
                        body = delete(version, made.group(1).decode())
                else:
                    kind, path = mix[rnd.randrange(len(mix))]
                    started = time.monotonic()
                    conn.request("GET", path)
                    r = conn.getresponse()
                    data = r.read()
                    note(kind, started, r.status == 200 and b"Exception" not in data[:600],
                         "%d %s" % (r.status, data[:300]))
            except (OSError, http.client.HTTPException) as e:
                note("connection", time.monotonic(), False, repr(e))
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        conn.close()

    samples = {"start": rss_and_fds(pid)}
    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(clients)]
    for t in threads:
        t.start()
    # The end is taken while the load still runs, so that it compares like with like.
    time.sleep(seconds / 2)
    samples["middle"] = rss_and_fds(pid)
    time.sleep(max(0.0, stop - time.monotonic() - min(2.0, seconds * 0.05)))
    samples["end"] = rss_and_fds(pid)
    for t in threads:
        t.join()
    samples["after"] = rss_and_fds(pid)

    total = sum(len(v) for v in times.values())
    print("%s: %d clients, %.0f s, %d requests, failed requests %d"
          % (engine, clients, seconds, total, len(failures)))
    for kind, what in failures[:5]:
        print("  failed %s: %s" % (kind, re.sub(r"\s+", " ", what)[:300]))
    for kind in sorted(times):
        v = times[kind]
        print("  %-12s n=%6d p50 %8.1f ms  p99 %8.1f ms"
              % (kind, len(v), percentile(v, 50) * 1000, percentile(v, 99) * 1000))
    for when in ("start", "middle", "end", "after"):
        rss, fds = samples[when]
        print("  %-6s resident %7.1f MB, %4d open descriptors" % (when, rss / 1024.0, fds))
    print("%s failed %d" % (engine, len(failures)))
    print("ratio memory end/middle %.2f" % (samples["end"][0] / float(samples["middle"][0])))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())

"""The library's WFS client, driven by `ostrel fetch`: every layer of natural-earth.gpkg read
from our own server (1.0.0 and 1.1.0) and from MapServer run as CGI (1.0.0), with and without a
BBOX, lands in a GeoPackage table holding the source's features; failing services give clear
errors and leave no table and no download behind."""

import http.server
import math
import os
import re
import subprocess
import tempfile
import threading
import time

from osgeo import ogr

import harness

LAYERS = ["countries", "states_provinces", "lakes", "populated_places", "rivers",
          "populated_places_50m", "rivers_50m", "airports", "ports", "ports_webmercator",
          "country_codes"]
APP_NS = "http://www.ostrel.org/wfs/app"
# A box in each layer's own system: lon/lat, and metres for the web-mercator copy.
BOX_4326 = (-20.0, 30.0, 40.0, 70.0)
BOX_3857 = (-2226389.8, 3503549.8, 4452779.6, 11068715.7)
TEMP_NAME = re.compile(r"^wfs[0-9A-F]{32}$")


def box_of(layer_name):
    return BOX_3857 if layer_name == "ports_webmercator" else BOX_4326


def fetch(env, url, type_name, out, *args, timeout=300):
    return subprocess.run([harness.OSTREL, "fetch", url, type_name, out, *args], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def leftovers(folder):
    return [n for n in os.listdir(folder) if TEMP_NAME.match(n)]


def points(geometry):
    if geometry is None:
        return []
    if geometry.GetGeometryCount() > 0:
        return [p for i in range(geometry.GetGeometryCount())
                for p in points(geometry.GetGeometryRef(i))]
    return [geometry.GetPoint_2D(i) for i in range(geometry.GetPointCount())]


def source_rows(layer_name, box=None, to_4326=False):
    """{fid: (values, points)} of the source layer, those meeting box when one is given."""
    ds = ogr.Open(harness.NATURAL_EARTH)
    layer = ds.GetLayerByName(layer_name)
    defn = layer.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    region = None
    if box:
        ring = ogr.Geometry(ogr.wkbLinearRing)
        for x, y in [(box[0], box[1]), (box[2], box[1]), (box[2], box[3]), (box[0], box[3]),
                     (box[0], box[1])]:
            ring.AddPoint_2D(x, y)
        region = ogr.Geometry(ogr.wkbPolygon)
        region.AddGeometry(ring)
    transform = None
    if to_4326:
        from osgeo import osr
        wgs84 = osr.SpatialReference()
        wgs84.ImportFromEPSG(4326)
        wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        transform = osr.CoordinateTransformation(layer.GetSpatialRef(), wgs84)
    rows = {}
    for f in layer:
        g = f.GetGeometryRef()
        if g is not None and transform is not None:
            g.Transform(transform)
        if region is not None and (g is None or not g.Intersects(region)):
            continue
        rows[f.GetFID()] = ({n: (f.GetField(n) if f.IsFieldSetAndNotNull(n) else None)
                             for n in names}, points(g))
    return rows


def copied_rows(path, layer_name, key="fid"):
    ds = ogr.Open(path)
    assert ds is not None, path
    layer = ds.GetLayerByName(layer_name)
    assert layer is not None, (path, layer_name)
    defn = layer.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    rows = {}
    for f in layer:
        values = {n: (f.GetField(n) if f.IsFieldSetAndNotNull(n) else None) for n in names}
        fid = f.GetFID() if key == "OBJECTID" else values.pop(key)
        assert fid not in rows, (layer_name, fid)
        rows[fid] = (values, points(f.GetGeometryRef()))
    return rows


def same_value(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return a is not None and b is not None and math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-9)
    return a == b


def close(a, b):
    # Servers write 16 significant digits: 1e-9, relative for coordinates in metres.
    return abs(a - b) <= 1e-9 * max(1.0, abs(a))


def compare(layer_name, source, copied, label, null_text=None):
    assert set(source) == set(copied), (label, layer_name, len(source), len(copied),
                                        sorted(set(source) ^ set(copied))[:10])
    for fid, (values, pts) in source.items():
        got_values, got_pts = copied[fid]
        for name, value in values.items():
            assert name in got_values, (label, layer_name, name)
            if null_text is not None:
                if value is None and got_values[name] == null_text:
                    continue
                if isinstance(value, str):
                    # A raw carriage return in XML text reads as a line feed.
                    value = value.replace("\r\n", "\n").replace("\r", "\n")
            assert same_value(value, got_values[name]), (label, layer_name, fid, name, value,
                                                         got_values[name])
        assert len(pts) == len(got_pts), (label, layer_name, fid, len(pts), len(got_pts))
        for p, q in zip(pts, got_pts):
            assert close(p[0], q[0]) and close(p[1], q[1]), (label, layer_name, fid, p, q)


def check_answers_valid(server, folder):
    """What the client reads of our server is schema-valid."""
    for version in ("1.0.0", "1.1.0"):
        r = server.wfs("request=getcapabilities&service=WFS&version=%s" % version)
        assert r.status == 200
        harness.assert_valid_xml(r)
        r = server.wfs("request=describefeaturetype&typename=vorn:lakes&service=WFS&version=%s"
                       % version)
        assert r.status == 200
        harness.assert_valid_xml(r)
        schema = os.path.join(folder, "lakes_%s.xsd" % version)
        with open(schema, "wb") as f:
            f.write(r.body)
        r = server.wfs("request=getfeature&typename=vorn:lakes&bbox=%s&service=WFS&version=%s"
                       % (",".join("%f" % v for v in (30, -20, 70, 40)), version))
        assert r.status == 200
        harness.assert_valid_xml(r, "--app-schema", "%s=%s" % (APP_NS, schema))


def check_own_server(env, folder, tmp):
    with harness.Server() as server:
        check_answers_valid(server, folder)
        for version in ("1.0.0", "1.1.0"):
            for use_box in (False, True):
                out = os.path.join(folder, "%s_%s.gpkg" % (version, "box" if use_box else "all"))
                for name in LAYERS:
                    args = ["--version", version]
                    box = None
                    if use_box and name != "country_codes":
                        box = box_of(name)
                        args += ["--bbox", ",".join(repr(v) for v in box)]
                    r = fetch(env, server.endpoint, name, out, *args)
                    assert r.returncode == 0, (version, name, r.stderr.decode()[-2000:])
                    compare(name, source_rows(name, box), copied_rows(out, name),
                            "%s%s" % (version, " bbox" if box else ""))
                    assert leftovers(tmp) == [], leftovers(tmp)


class FakeWFS(http.server.BaseHTTPRequestHandler):
    """Capabilities and schemas copied from a real server; GetFeature and DescribeFeatureType
    answers as the case in `mode` wants them."""

    answers = {}
    mode = "exception"

    def log_message(self, *args):
        pass

    def do_GET(self):
        query = self.path.lower()
        if "request=getcapabilities" in query:
            body = self.answers["capabilities"]
        elif "request=describefeaturetype" in query:
            body = self.answers["schema"]
            if self.mode == "noschema":
                body = body.replace(b'name="lakesType"', b'name="otherType"')
        elif self.mode == "exception":
            body = (b'<?xml version="1.0"?><ows:ExceptionReport version="1.1.0" '
                    b'xmlns:ows="http://www.opengis.net/ows"><ows:Exception exceptionCode='
                    b'"NoApplicableCode"><ows:ExceptionText>Layer is resting</ows:ExceptionText>'
                    b'</ows:Exception></ows:ExceptionReport>')
        elif self.mode == "malformed":
            full = self.answers["features"]
            body = full[:len(full) * 2 // 3]
        elif self.mode == "members":
            # One featureMembers holding every feature, as GML 3.1.1 allows.
            body = (self.answers["features"]
                    .replace(b"</gml:featureMember><gml:featureMember>", b"")
                    .replace(b"<gml:featureMember>", b"<gml:featureMembers>")
                    .replace(b"</gml:featureMember>", b"</gml:featureMembers>"))
            assert body.count(b"featureMembers>") == 2
        elif self.mode == "timeout":
            time.sleep(6)
            body = self.answers["features"]
        else:
            body = self.answers["features"]
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass


def check_failures(env, folder, tmp):
    with harness.Server() as server:
        FakeWFS.answers = {
            "capabilities": server.wfs("request=getcapabilities&service=WFS&version=1.1.0").body,
            "schema": server.wfs("request=describefeaturetype&typename=vorn:lakes&service=WFS"
                                 "&version=1.1.0").body,
            "features": server.wfs("request=getfeature&typename=vorn:lakes&service=WFS"
                                   "&version=1.1.0").body,
        }
    fake = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeWFS)
    fake.daemon_threads = True
    threading.Thread(target=fake.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/wfs" % fake.server_address[1]
    existing = os.path.join(folder, "existing.gpkg")
    try:
        FakeWFS.mode = "good"
        r = fetch(env, url, "lakes", existing)
        assert r.returncode == 0, r.stderr.decode()[-2000:]
        cases = [
            ("exception", url, [], "exception report: Layer is resting"),
            ("malformed", url, [], "cannot load the features of 'lakes'"),
            ("noschema", url, [], "The schema does not describe the type lakes"),
            ("timeout", url, ["--timeout", "2"], "did not answer in time"),
            ("good", "http://127.0.0.1:%d/wfs" % harness.free_port(), [],
             "cannot read the capabilities"),
        ]
        for mode, target, args, message in cases:
            FakeWFS.mode = mode
            fresh = os.path.join(folder, "fresh_%s.gpkg" % mode)
            r = fetch(env, target, "lakes", fresh, *args)
            err = r.stderr.decode()
            assert r.returncode == 1, (mode, r.returncode, err[-2000:])
            assert message in err, (mode, message, err[-2000:])
            assert not os.path.exists(fresh), mode
            # Into a file that holds other tables: the new table goes again, the others stay.
            r = fetch(env, target, "lakes_again", existing, *args)
            assert r.returncode == 1, (mode, r.stderr.decode()[-2000:])
            ds = ogr.Open(existing)
            names = [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
            assert names == ["lakes"], (mode, names)
            assert ds.GetLayerByName("lakes").GetFeatureCount() == 25
            ds = None
            assert leftovers(tmp) == [], (mode, leftovers(tmp))
        # Both member forms: object ids numbered from 1 in document order.
        for mode in ("good", "members"):
            FakeWFS.mode = mode
            out = os.path.join(folder, "%s.gpkg" % mode)
            r = fetch(env, url, "lakes", out)
            assert r.returncode == 0, (mode, r.stderr.decode()[-2000:])
            copied = copied_rows(out, "lakes")
            compare("lakes", source_rows("lakes"), copied, mode)
            ds = ogr.Open(out)
            ids = [f.GetFID() for f in ds.GetLayerByName("lakes")]
            assert ids == list(range(1, 26)), (mode, ids)
            ds = None
        FakeWFS.mode = "good"
        r = fetch(env, url, "no_such_type", os.path.join(folder, "none.gpkg"))
        assert r.returncode == 1 and b"no feature type 'no_such_type'" in r.stderr, r.stderr
    finally:
        fake.shutdown()


# MapServer serves layers with geometry only; country_codes has none.
MAPSERVER_LAYERS = {"countries": "POLYGON", "states_provinces": "POLYGON", "lakes": "POLYGON",
                    "populated_places": "POINT", "rivers": "LINE",
                    "populated_places_50m": "POINT", "rivers_50m": "LINE", "airports": "POINT",
                    "ports": "POINT", "ports_webmercator": "POINT"}


def write_mapfile(folder, port):
    layers = []
    for name, kind in MAPSERVER_LAYERS.items():
        code = 3857 if name == "ports_webmercator" else 4326
        layers.append("""  LAYER
    NAME "%s"
    TYPE %s
    CONNECTIONTYPE OGR
    CONNECTION "%s"
    DATA "%s"
    PROJECTION "init=epsg:%d" END
    METADATA
      "wfs_title" "%s"
      "gml_include_items" "all"
      "gml_featureid" "fid"
      "gml_types" "auto"
      "wfs_geometry_precision" "17"
      "wfs_srs" "EPSG:%d"
    END
  END
""" % (name, kind, harness.NATURAL_EARTH, name, code, name, code))
    path = os.path.join(folder, "ne.map")
    with open(path, "w") as f:
        f.write("""MAP
  NAME "ne"
  EXTENT -180 -90 180 90
  PROJECTION "init=epsg:4326" END
  WEB
    METADATA
      "wfs_enable_request" "*"
      "wfs_title" "ne"
      "wfs_onlineresource" "http://127.0.0.1:%d/mapserv?"
      "wfs_namespace_prefix" "ne"
    END
  END
%sEND
""" % (port, "".join(layers)))
    conf = os.path.join(folder, "mapserver.conf")
    with open(conf, "w") as f:
        f.write('CONFIG\n  ENV\n    MS_MAP_PATTERN "."\n  END\nEND\n')
    return path, conf


class MapServCGI(http.server.BaseHTTPRequestHandler):
    """mapserv run as a CGI program, one process per request."""

    env = {}
    program = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        env = dict(self.env, REQUEST_METHOD="GET", QUERY_STRING=query,
                   SERVER_NAME="127.0.0.1", SERVER_PORT=str(self.server.server_address[1]),
                   SCRIPT_NAME="/mapserv", GATEWAY_INTERFACE="CGI/1.1")
        out = subprocess.run([self.program], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=120).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        if not body and b"\n\n" in out:
            head, _, body = out.partition(b"\n\n")
        status, content_type = 200, "text/xml"
        for line in head.decode("latin-1").splitlines():
            key, _, value = line.partition(":")
            if key.lower() == "status":
                status = int(value.split()[0])
            elif key.lower() == "content-type":
                content_type = value.strip()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def signature(row):
    values, pts = row

    def norm(v):
        if isinstance(v, str) or v is None:
            return "s", (v or "").replace("\r\n", "\n").replace("\r", "\n")
        return "n", float("%.9g" % v)

    first = pts[0] if pts else (0.0, 0.0)
    return (tuple(sorted((k, norm(v)) for k, v in values.items())), len(pts),
            round(first[0], 5), round(first[1], 5))


def check_mapserver(env, folder, tmp):
    mapserv = harness.package_file("cgi-mapserver", "/mapserv")
    cgi = http.server.ThreadingHTTPServer(("127.0.0.1", 0), MapServCGI)
    port = cgi.server_address[1]
    mapfile, conf = write_mapfile(folder, port)
    MapServCGI.program = mapserv
    MapServCGI.env = {"MS_MAPFILE": mapfile, "MAPSERVER_CONFIG_FILE": conf,
                      "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    threading.Thread(target=cgi.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/mapserv" % port
    try:
        # 1.0.0 only: MapServer's 1.1.0 answers label latitude-first coordinates with the
        # "EPSG:4326" form, which by its convention is longitude first.
        for version in ("1.0.0",):
            for use_box in (False, True):
                out = os.path.join(folder, "ms_%s_%s.gpkg" % (version, "box" if use_box else "all"))
                for name in MAPSERVER_LAYERS:
                    args = ["--version", version]
                    box = None
                    if use_box:
                        # MapServer serves every layer in the map's system, WGS 84.
                        box = BOX_4326
                        args += ["--bbox", ",".join(repr(v) for v in box)]
                    r = fetch(env, url, name, out, *args)
                    assert r.returncode == 0, ("mapserver", version, name,
                                               r.stderr.decode()[-2000:])
                    # MapServer publishes no fid, nor features without a geometry (rivers_50m
                    # has one); with a box its order is its index's. Features pair up by their
                    # values and points.
                    source = {fid: row for fid, row in source_rows(name, box, to_4326=True).items()
                              if row[1]}
                    copied = copied_rows(out, name, key="OBJECTID")
                    # (ports holds a few exact duplicates: either pairing is right.)
                    by_signature = {}
                    for fid in sorted(source):
                        by_signature.setdefault(signature(source[fid]), []).append(fid)
                    paired = {}
                    for row in copied.values():
                        fids = by_signature.get(signature(row))
                        assert fids, ("mapserver", version, name, row[0])
                        paired[fids.pop(0)] = row
                    compare(name, source, paired,
                            "mapserver %s%s" % (version, " bbox" if box else ""),
                            # MapServer writes a null text as an empty element, and carriage
                            # returns unescaped.
                            null_text="")
                    assert leftovers(tmp) == [], leftovers(tmp)
    finally:
        cgi.shutdown()


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        tmp = os.path.join(folder, "tmp")
        os.mkdir(tmp)
        registry = harness.Registry()
        try:
            env = dict(registry.env)
            env["TMPDIR"] = tmp
            check_own_server(env, folder, tmp)
            check_failures(env, folder, tmp)
            check_mapserver(env, folder, tmp)
        finally:
            registry.close()


if __name__ == "__main__":
    harness.run(test)

"""GDAL's WFS driver, OWSLib and QGIS (PyQGIS, offscreen) read a point, a line and a polygon
layer of natural-earth from both engines at WFS 1.1.0 and 2.0.0 with the right coordinates: each
feature's extent equals the GeoPackage's own, longitude first as GIS clients keep it, and GDAL's
BBOX finds the features OGR finds in the GeoPackage; under both AxisOrderWFS11 settings."""

import os
import subprocess
import sys
import tempfile

import harness

# layer, name field, the feature compared
FEATURES = (
    ("populated_places", "NAME", "Vatican City"),
    ("rivers", "name", "Brahmaputra"),
    ("countries", "NAME", "Switzerland"),
)
VERSIONS = ("1.1.0", "2.0.0")
TOLERANCE = 1e-6


def source_extents():
    from osgeo import ogr
    ds = ogr.Open(harness.NATURAL_EARTH)
    out = {}
    for layer_name, field, value in FEATURES:
        layer = ds.GetLayerByName(layer_name)
        layer.SetAttributeFilter("%s = '%s'" % (field, value))
        feature = layer.GetNextFeature()
        out[layer_name] = feature.GetGeometryRef().GetEnvelope()
    return out


def close(a, b):
    return isinstance(a, (list, tuple)) and all(abs(x - y) <= TOLERANCE for x, y in zip(a, b))


# The spatial filter GDAL's BBOX is checked with: a box around Switzerland (x, y as GIS clients
# keep them), with features of every layer in and out of it.
SPAT = (5.0, 45.0, 11.0, 48.5)


def source_counts():
    from osgeo import ogr
    ds = ogr.Open(harness.NATURAL_EARTH)
    out = {}
    for layer_name, _, _ in FEATURES:
        layer = ds.GetLayerByName(layer_name)
        layer.SetSpatialFilterRect(*SPAT)
        out[layer_name] = sum(1 for _ in layer)
    return out


def gdal_extent(endpoint, version, layer_name, field, value):
    """The feature's extent, and the count of the layer's features GDAL's BBOX finds."""
    from osgeo import gdal, ogr
    gdal.SetConfigOption("OGR_WFS_LOAD_MULTIPLE_LAYER_DEFN", "NO")
    ds = ogr.Open("WFS:%s?VERSION=%s" % (endpoint, version))
    assert ds is not None, "GDAL cannot open the service at %s" % version
    layer = ds.GetLayerByName(layer_name) or ds.GetLayerByName("vorn:" + layer_name)
    assert layer is not None, [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
    layer.SetAttributeFilter("%s = '%s'" % (field, value))
    f = layer.GetNextFeature()
    extent = f.GetGeometryRef().GetEnvelope() if f else None
    layer.SetAttributeFilter(None)
    layer.SetSpatialFilterRect(*SPAT)
    count = sum(1 for _ in layer)
    return extent, count


def owslib_extent(endpoint, version, folder, layer_name, field, value, box):
    """OWSLib asks for the features in a box around the feature, in the urn form of WGS 84 (it
    orders the corners itself); the GML it answers is read as a GML client reads it."""
    from osgeo import ogr
    from owslib.wfs import WebFeatureService
    wfs = WebFeatureService(endpoint, version=version)
    names = [n for n in wfs.contents if n.split(":")[-1] == layer_name]
    assert names, list(wfs.contents)
    minx, maxx, miny, maxy = box
    d = 0.01
    if version == "2.0.0":
        # OWSLib's 2.0.0 requests name the box's CRS in the box.
        answer = wfs.getfeature(typename=names, bbox=(minx - d, miny - d, maxx + d, maxy + d,
                                                      "urn:ogc:def:crs:EPSG::4326")).read()
    else:
        answer = wfs.getfeature(typename=names, bbox=(minx - d, miny - d, maxx + d, maxy + d),
                                srsname="urn:ogc:def:crs:EPSG::4326").read()
    path = os.path.join(folder, "%s-%s.gml" % (layer_name, version))
    with open(path, "wb") as f:
        f.write(answer if isinstance(answer, bytes) else answer.encode("utf-8"))
    ds = ogr.Open(path)
    assert ds is not None and ds.GetLayerCount() > 0, answer[:1000]
    layer = ds.GetLayer(0)
    for f in layer:
        if f.GetField(field) == value:
            return f.GetGeometryRef().GetEnvelope()
    return None


QGIS_SCRIPT = r"""
import json, os, sys
from qgis.core import QgsApplication, QgsVectorLayer, QgsFeatureRequest
app = QgsApplication([], False)
app.initQgis()
endpoint, version, cases = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
out = {}
for layer_name, field, value in cases:
    layer = None
    for typename in ("vorn:" + layer_name, layer_name):
        uri = "url='%s' typename='%s' version='%s' srsname='EPSG:4326'" % (
            endpoint, typename, version)
        layer = QgsVectorLayer(uri, layer_name, "WFS")
        if layer.isValid():
            break
    if not layer.isValid():
        out[layer_name] = "invalid layer: " + layer.error().summary()
        continue
    request = QgsFeatureRequest().setFilterExpression('"%s" = \'%s\'' % (field, value))
    box = None
    for feature in layer.getFeatures(request):
        r = feature.geometry().boundingBox()
        box = [r.xMinimum(), r.xMaximum(), r.yMinimum(), r.yMaximum()]
        break
    out[layer_name] = box
print(json.dumps(out), flush=True)
# exitQgis with the WFS provider's layers still alive crashes in this QGIS; nothing is left to
# save, so the process ends here.
os._exit(0)
"""


def qgis_extents(endpoint, version):
    import json
    # QGIS keeps its profile under HOME: a folder of the test's own, not the user's.
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home)
        r = subprocess.run([harness.PYTHON, "-c", QGIS_SCRIPT, endpoint, version,
                            json.dumps(FEATURES)], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
    lines = [l for l in r.stdout.decode().splitlines() if l.startswith("{")]
    assert r.returncode == 0 and lines, "PyQGIS failed: %s" % r.stderr.decode()[-2000:]
    return json.loads(lines[-1])


def test():
    harness.require_service_class()
    expected = source_extents()
    counts = source_counts()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for engine, extended in (("classic", "false"), ("wfs2", "true")):
            for setting in ("latlong", "longlat"):
                sets = {"ExtendedWfs": extended, "AxisOrderWFS11": setting}
                with harness.Server(workers=4, sets=sets) as server:
                    for version in VERSIONS:
                        where = "%s %s %s" % (engine, setting, version)
                        qgis = qgis_extents(server.endpoint, version)
                        for layer_name, field, value in FEATURES:
                            want = expected[layer_name]
                            extent, count = gdal_extent(server.endpoint, version, layer_name,
                                                        field, value)
                            if count != counts[layer_name]:
                                failures.append("GDAL %s %s: BBOX found %d, OGR %d" % (
                                    where, layer_name, count, counts[layer_name]))
                            got = {
                                "GDAL": extent,
                                "OWSLib": owslib_extent(server.endpoint, version, folder,
                                                        layer_name, field, value, want),
                                "QGIS": qgis.get(layer_name),
                            }
                            for client, box in got.items():
                                if not close(box, want):
                                    failures.append("%s %s %s: extent %s, not %s" % (
                                        client, where, layer_name, box, want))
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    harness.run(test)
